/*
 * Uploads files through one libcurl handle that a client keeps between calls. connect() makes a
 * fresh handle, logs on without transferring a file and leaves its settings on it; putfile()
 * reuses that handle, so it needs a successful connect() first. Both run the request through
 * perform(), which turns a libcurl failure into the text sent out by externalexception.
 * disconnect() or the destructor frees the handle.
 */
#include "backup/ftpclient.h"

#include "app/dbhelpers.h"
#include "app/globals.h"
#include "runtime/devices/cipher.h"
#include "runtime/profile.h"

#include <QDir>
#include <QFile>
#include <QUrl>
#include <curl/curl.h>
#include <cstdio>

namespace kestova {

namespace {
std::function<FtpClient*()> g_factory;

int onProgress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t ulnow)
{
    // `self` is the pointer putfile() sets as CURLOPT_XFERINFODATA. libcurl may call this with an
    // unchanged byte count, so listeners can see the same value repeatedly.
    static_cast<FtpClient*>(self)->progress(qint64(ulnow));
    // Any other value except CURL_PROGRESSFUNC_CONTINUE would make libcurl abort the transfer.
    return 0;
}
}  // namespace

FtpClient::FtpClient()
{
    // A function-local static runs the global setup once per process, however many clients are
    // made.
    static const bool init = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    Q_UNUSED(init);
}

FtpClient::~FtpClient()
{
    if (m_curl)
        curl_easy_cleanup(static_cast<CURL*>(m_curl));
}

FtpClient* FtpClient::create()
{
    // The default client has no QObject parent, so whoever calls this has to delete it.
    return g_factory ? g_factory() : new FtpClient;
}

void FtpClient::setFactory(std::function<FtpClient*()> factory)
{
    g_factory = std::move(factory);
}

QString FtpClient::baseUrl() const
{
    QString h = host.trimmed();
    if (!h.contains("://"))
        h = "ftp://" + h;
    while (h.endsWith('/'))
        h.chop(1);
    return h + "/";
}

bool FtpClient::perform(QString* error)
{
    CURL* c = static_cast<CURL*>(m_curl);
    char buffer[CURL_ERROR_SIZE] = {0};
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, buffer);
    const CURLcode rc = curl_easy_perform(c);
    // libcurl keeps the pointer, not a copy; the buffer ends with this function, so it must be
    // detached before returning.
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, nullptr);
    if (rc == CURLE_OK)
        return true;
    *error = QString::fromUtf8(buffer[0] ? buffer : curl_easy_strerror(rc));
    return false;
}

bool FtpClient::connect()
{
    if (m_curl)
        curl_easy_cleanup(static_cast<CURL*>(m_curl));
    m_connected = false;
    m_curl = curl_easy_init();
    CURL* c = static_cast<CURL*>(m_curl);
    // Reported as it stands when no handle could be made; otherwise perform() replaces it on
    // failure.
    QString error = "libcurl";
    bool ok = c != nullptr;
    if (ok) {
        const QByteArray url = baseUrl().toUtf8();
        const QByteArray user = logonname.toUtf8();
        const QByteArray pass = logonpassword.toUtf8();
        // libcurl copies string options, so these byte arrays may go at the end of the block while
        // the handle lives on.
        curl_easy_setopt(c, CURLOPT_URL, url.constData());
        curl_easy_setopt(c, CURLOPT_USERNAME, user.constData());
        curl_easy_setopt(c, CURLOPT_PASSWORD, pass.constData());
        curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "ftp,ftps,sftp");
        curl_easy_setopt(c, CURLOPT_USE_SSL, long(CURLUSESSL_TRY));
        const QByteArray knownHosts = QFile::encodeName(QDir::homePath() + "/.ssh/known_hosts");
        curl_easy_setopt(c, CURLOPT_SSH_KNOWNHOSTS, knownHosts.constData());
        curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 15L);
        curl_easy_setopt(c, CURLOPT_FTP_RESPONSE_TIMEOUT, 30L);
        // Together with the next line, this gives up on a transfer that stays below 1 byte per
        // second for 60 seconds, without limiting how long a large upload may take.
        curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, 60L);
        curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
        // No body is requested, so this only tests the address and the log-on; putfile() has to
        // switch it off again.
        curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
        ok = perform(&error);
    }
    // Set before the signals go out, so a slot that calls isConnected() gets the new state. On
    // failure externalexception comes before connected(false).
    m_connected = ok;
    if (!ok)
        emit externalexception(error);
    emit connected(ok);
    return ok;
}

bool FtpClient::putfile(const QString& local, const QString& remote)
{
    if (!m_connected || !m_curl) {
        emit externalexception("not connected");
        return false;
    }
    FILE* f = std::fopen(QFile::encodeName(local).constData(), "rb");
    if (!f) {
        emit externalexception("cannot open " + local);
        return false;
    }
    std::fseek(f, 0, SEEK_END);
    const long size = std::ftell(f);
    std::rewind(f);
    QString path = remote;
    while (path.startsWith('/'))
        path.remove(0, 1);
    // Slashes stay as folder separators while other special characters are encoded: "a b/c#.bak"
    // becomes "a%20b/c%23.bak". Unencoded, the "#" would start a URL fragment and cut the name.
    const QByteArray url = (baseUrl() + QString::fromLatin1(QUrl::toPercentEncoding(path, "/"))).toUtf8();
    CURL* c = static_cast<CURL*>(m_curl);
    curl_easy_setopt(c, CURLOPT_URL, url.constData());
    curl_easy_setopt(c, CURLOPT_NOBODY, 0L);
    curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(c, CURLOPT_READDATA, f);
    // curl_easy_setopt is variadic, so the argument must have exactly the type the option expects;
    // hence the cast.
    curl_easy_setopt(c, CURLOPT_INFILESIZE_LARGE, curl_off_t(size));
    curl_easy_setopt(c, CURLOPT_FTP_CREATE_MISSING_DIRS, long(CURLFTP_CREATE_DIR_RETRY));
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, this);
    QString error;
    const bool ok = perform(&error);
    // The handle outlives this call, so the upload settings are undone and the pointer to `f` is
    // dropped before the file is closed.
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 1L);
    curl_easy_setopt(c, CURLOPT_UPLOAD, 0L);
    curl_easy_setopt(c, CURLOPT_READDATA, nullptr);
    std::fclose(f);
    if (!ok)
        emit externalexception(error);
    return ok;
}

bool FtpClient::disconnect()
{
    // Ending a session cannot fail in a way the caller could act on; closing an unconnected client is
    // nothing to do.
    if (m_curl)
        curl_easy_cleanup(static_cast<CURL*>(m_curl));
    m_curl = nullptr;
    m_connected = false;
    return true;
}

FtpSettings ftp_settings()
{
    auto value = [](const char* key) { return rt::ProfileString(ini_file, "FTP Setup", key, ""); };
    FtpSettings s;
    s.server = value("FTP ServerName").trimmed();
    s.user = value("UserName");
    s.password = value("PassWord");
    // Deciphering goes into a separate string, so a failure leaves the configured password
    // untouched.
    QString plain;
    if (rt::devices::decryptString(s.password.trimmed(), cipher_key(), plain))
        s.password = plain;
    s.destDir = value("DestDir").trimmed();
    return s;
}

}  // namespace kestova
