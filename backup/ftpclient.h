// FTP client of the two upload windows, over libcurl. It offers what the windows use of an FTP control:
// the server address and log-on values, `connect` (which reports `connected` with the outcome before it
// returns), `putfile` (which reports `progress` while the data goes out) and `disconnect`; every failed
// call is reported as `externalexception` and returns false.
//
// Addresses: "host", "host:port", "ftp://host[:port]", "ftps://..." or "sftp://...". Plain FTP switches to
// TLS when the server offers it (certificates are checked); an SFTP server must be known in the user's
// ~/.ssh/known_hosts. The log-on values go to libcurl as such, never inside a URL.
#pragma once
#include <QObject>
#include <QString>
#include <functional>

namespace kestova {

class FtpClient : public QObject {
    Q_OBJECT
public:
    FtpClient();
    ~FtpClient() override;

    QString host;
    QString logonname;
    QString logonpassword;
    QString remotefile;
    QString localfile;

    virtual bool connect();
    // Sends `local` to `remote` (a path relative to the log-on folder; missing folders are made).
    virtual bool putfile(const QString& local, const QString& remote);
    bool putfile() { return putfile(localfile, remotefile); }
    virtual bool disconnect();
    bool isConnected() const { return m_connected; }

    // The client the windows create (tests put a fake in its place; an empty function restores it).
    static FtpClient* create();
    static void setFactory(std::function<FtpClient*()> factory);

signals:
    void connected(bool ok);
    void progress(qint64 bytes);
    void externalexception(const QString& description);

protected:
    bool m_connected = false;

private:
    QString baseUrl() const;
    bool perform(QString* error);
    void* m_curl = nullptr;
};

// The values of section "FTP Setup" of the configuration file, the password deciphered (kept as it
// stands when it is not an enciphered value).
struct FtpSettings {
    QString server;
    QString user;
    QString password;
    QString destDir;
};
FtpSettings ftp_settings();

}  // namespace kestova
