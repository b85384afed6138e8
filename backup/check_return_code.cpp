/*
 * Looks up the fixed English text of an FTP client's numeric return code by searching a constant
 * table from the top.
 */
#include "backup/check_return_code.h"

namespace kestova {

QString check_return_code(int local_lnrc)
{
    // Rows are matched by their code, not by position, so gaps such as 3004 and the negative code
    // need no filler rows. Keep each code to one row: a second row with the same code would never
    // be reached.
    static const struct {
        int code;
        const char* text;
    } table[] = {
        {0, "O.K."},
        {1, "User Needs a Password"},
        {2, "Account Needed"},
        {-1, "Transfer Aborted By User"},
        {1000, "Error In Parameters"},
        {1001, "User Already Has An FTP Session Open"},
        {1002, "FTPinit Has Not Been Called"},
        {1003, "User Is Not Connected"},
        {1004, "Cannot Open Specified File"},
        {1005, "Cannot Open Or Cannot Write Into File"},
        {1006, "FTPrelease Without FTPinit"},
        {1007, "FTPrelease Without Any Close"},
        {1008, "File Action Not Taken"},
        {1009, "Server Rejects User ID & Password"},
        {1010, "Server Cannot Open Specified File"},
        {1011, "Host Refused The Transfer"},
        {1012, "Winsock Version Is Wrong"},
        {1013, "Close Failed - Probably A CMD In Progress"},
        {1014, "Delete Error - File Is Probably Locked"},
        {2001, "Cannot Resolve Host Address"},
        {2002, "Host Does Not Send An Answer"},
        {2003, "Error During Connection"},
        {2004, "Host Has No FTP Server"},
        {2005, "Can't Send Data - Network Down Error"},
        {2006, "Connection On Data-Port Failed"},
        {2007, "Time Out Occurred"},
        {3001, "Unexpected Answer"},
        {3002, "Host Rejects The TYPE Command"},
        {3003, "Host Does Not Recognize The Command"},
        {3005, "Server Doesn't Support Passive Mode"},
        {5002, "Insufficient Free Resources"},
    };
    // For example, 1009 passes the rows before it and returns "Server Rejects User ID & Password",
    // while 3004 matches no row and falls out of the loop.
    for (const auto& row : table)
        if (row.code == local_lnrc)
            return QString::fromLatin1(row.text);
    // Success has a text of its own, so a null result means an unlisted code.
    return {};
}

}  // namespace kestova
