// firstadm: writes the installation's first-run administrator ("FIRSTADM.DAT" in the CONFIG
// folder of the data root, $TALMO_ROOT): the code and a salted password check, never the
// password. Usage: firstadm CODE, then the password (6 to 8 characters) on standard input.
#include "platform/fs/fs.h"
#include "shell/users.h"

#include <QCoreApplication>
#include <QTextStream>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: firstadm CODE  (password on standard input)\n");
        return 2;
    }
    const QString code = QString::fromLocal8Bit(argv[1]);
    QTextStream in(stdin);
    const QString password = in.readLine();
    if (password.size() > 8) {
        std::fprintf(stderr, "firstadm: the password has at most 8 characters\n");
        return 2;
    }
    QString error;
    if (!shell::saveFirstRunAdmin(code, password, &error)) {
        std::fprintf(stderr, "firstadm: %s\n", qPrintable(error));
        return 1;
    }
    std::printf("%s written\n",
                qPrintable(platform::fs::joinPath(platform::fs::dataPath("CONFIG"),
                                                  QString::fromLatin1(FirstRunAdminFileName))));
    return 0;
}
