// Users: rights, password checks, the login decision over a users table, the first-run
// administrator, the registry's rules, signature names and the session lock intervals.
#include "shell/users.h"

#include "platform/dbase/cursor.h"
#include "platform/fs/fs.h"
#include "shell/config_record.h"
#include "store/database_tables.h"
#include "tests/support/test_support.h"

#include <QDir>
#include <QFile>

#include <cstring>

#include <gtest/gtest.h>

using namespace shell;

namespace {

// Gives each test its own data root with an empty, open users table and login required. Tests fill
// the table through addUser, so the rows they read have passed through the same saveUser that they
// check.
class UsersTest : public ::testing::Test
{
protected:
    // The order matters: the folders must exist before the table is created in DADOS, and the
    // table must exist before it is opened. A failed ASSERT here keeps the test body from running.
    void SetUp() override
    {
        QString error;
        ASSERT_TRUE(platform::fs::createDataRootFolders(&error)) << error.toStdString();
        LoadConfigRecord(root.path());
        // Set after the load, which fills the same global record and could otherwise overwrite it.
        ConfigRecord.LoginRequired = 1;
        // CurrentUser is global, so a user left by an earlier test is cleared here.
        CurrentUser = {};
        store::setUpUsers(users);
        ASSERT_TRUE(users.setDatabaseFolder(platform::fs::dataPath("DADOS")));
        ASSERT_TRUE(users.createTable()) << users.lastError().toStdString();
        ASSERT_TRUE(users.open()) << users.lastError().toStdString();
    }

    // Registers a user through the registry's save (item: access level position).
    void addUser(const QString &code, const QString &name, const QString &crm, int item,
                 const QString &password)
    {
        UserEntry e;
        e.code = code;
        e.name = name;
        e.crm = crm;
        e.accessItem = item;
        // Both fields get the same password, so a save through this helper never tests a mismatch;
        // checkUserEntry is tested for that on its own.
        e.password = e.confirmation = password;
        QString error;
        // A failed ASSERT in a helper leaves only the helper: the test is marked failed but goes
        // on, and later failures may follow from this one.
        ASSERT_EQ(saveUser(users, e, &error), RegistryWrite::Done) << error.toStdString();
    }

    // Declared before the cursor because members are destroyed in reverse order: the cursor goes
    // first, while the folder holding its table is still there.
    testsupport::TempRoot root;
    platform::dbase::Cursor users;
};

TEST(Rights, TableOfMasksLoginOffAndOn)
{
    const int32_t rightsOfUsers[] = {0, 1, 3, 7, 8, 9, 15};
    // Masks 6 and 14 hold several bits, and one shared bit is enough: rights 8 pass mask 14
    // because 8 & 14 = 8, but fail mask 6 because 8 & 6 = 0.
    const int32_t commandMasks[] = {1, 2, 4, 6, 8, 14};
    for (int32_t rights : rightsOfUsers) {
        for (int32_t mask : commandMasks) {
            CurrentUser.Rights = rights;
            ConfigRecord.LoginRequired = 0;
            EXPECT_TRUE(rightsAllow(mask)) << "login off, rights " << rights << " mask " << mask;
            ConfigRecord.LoginRequired = 1;
            EXPECT_EQ(rightsAllow(mask), (rights & mask) != 0)
                << "rights " << rights << " mask " << mask;
        }
    }
    // "Só administrar" (9) views and administers but neither examines nor reports.
    CurrentUser.Rights = 9;
    // These checks rely on the loop having left LoginRequired at 1; with login off every mask
    // would pass and the refusals below would fail.
    EXPECT_TRUE(rightsAllow(RightView));
    EXPECT_TRUE(rightsAllow(14));
    EXPECT_FALSE(rightsAllow(RightExam));
    EXPECT_FALSE(rightsAllow(RightReport));
    EXPECT_FALSE(rightsAllow(RightExam | RightReport));
    // Clears the global user so that the rights set here do not reach other tests.
    CurrentUser = {};
}

TEST(Rights, AccessLevelsMapToTheirMasks)
{
    // The item is a position in the list of access levels. No selection (-1) and a position past
    // the end (5) give mask 0, which allows nothing while login is required.
    const struct
    {
        int item;
        int32_t mask;
    } cases[] = {{-1, 0}, {0, 1}, {1, 3}, {2, 7}, {3, 9}, {4, 15}, {5, 0}};
    for (const auto &c : cases)
        EXPECT_EQ(accessLevelMask(c.item), c.mask) << c.item;
    // The way back needs an exact mask. 8, 2 and 31 are no level's mask, so they give -1 instead
    // of the nearest level, even though 8 is part of 9 and 15.
    const struct
    {
        int32_t mask;
        int item;
    } back[] = {{1, 0}, {3, 1}, {7, 2}, {9, 3}, {15, 4}, {0, -1}, {8, -1}, {2, -1}, {31, -1}};
    for (const auto &c : back)
        EXPECT_EQ(accessLevelItem(c.mask), c.item) << c.mask;
}

TEST(Passwords, SaltedChecksMatchOnlyTheSamePassword)
{
    const auto a = hashPassword(QStringLiteral("abcdef"));
    const auto b = hashPassword(QStringLiteral("abcdef"));
    // Both results must hold a value before they are dereferenced below, since hashing can come
    // back with none.
    ASSERT_TRUE(a && b);
    EXPECT_NE(*a, *b) << "each check has its own salt";
    EXPECT_TRUE(verifyPassword(QStringLiteral("abcdef"), *a));
    EXPECT_TRUE(verifyPassword(QStringLiteral("abcdef"), *b));
    // Exact: no padding, no case folding, no truncation.
    for (const char *wrong : {"abcdef  ", "ABCDEF", "abcde", "abcdefg", ""})
        EXPECT_FALSE(verifyPassword(QString::fromLatin1(wrong), *a)) << wrong;
    // A row without a password (all words null) never matches, not even the empty password.
    EXPECT_FALSE(verifyPassword(QString(), PasswordWords {}));
    // The salt is in the words: changing one salt byte breaks the match.
    PasswordWords tampered = *a;
    // Flipping a bit always changes the word, whereas writing a fixed value could by chance leave
    // it as it was.
    tampered[0] ^= 1;
    EXPECT_FALSE(verifyPassword(QStringLiteral("abcdef"), tampered));
}

TEST_F(UsersTest, LoginAgainstTheUsersTable)
{
    addUser(QStringLiteral("ADMIN"), QStringLiteral("Ana Souza"), QString(), 4,
            QStringLiteral("segredo1"));
    // The code A is the beginning of AB. The last two cases below depend on this pair: "a" must
    // find A and not AB, and "ab" must be checked against the password of AB, not that of A.
    addUser(QStringLiteral("A"), QStringLiteral("Alfa"), QString(), 0, QStringLiteral("alfa123"));
    addUser(QStringLiteral("AB"), QStringLiteral("Beta"), QString(), 0, QStringLiteral("beta123"));
    // The result has three states, so it is compared with an optional holding true; an empty
    // optional means the table could not answer.
    ASSERT_EQ(usersExist(users), std::optional<bool>(true));

    const struct
    {
        const char *code;
        const char *password;
        LoginResult result;
        int32_t rights;
        // The code expected in the record afterwards. A known user gives the code as stored, even
        // with a wrong password, so "Admin" becomes "ADMIN"; an unknown one keeps the code as
        // typed.
        const char *storedCode;
    } cases[] = {
        {"admin", "segredo1", LoginResult::Accepted, 15, "ADMIN"},
        {"ADMIN", "segredo1", LoginResult::Accepted, 15, "ADMIN"},
        {"Admin", "Segredo1", LoginResult::WrongPassword, 0, "ADMIN"},
        {"ADMIN", "segredo", LoginResult::WrongPassword, 0, "ADMIN"},
        {"nobody", "segredo1", LoginResult::UnknownUser, 0, "nobody"},
        {"", "segredo1", LoginResult::UnknownUser, 0, ""},
        // Typed codes are values, never patterns or filter syntax.
        {"*", "segredo1", LoginResult::UnknownUser, 0, "*"},
        {"A*", "alfa123", LoginResult::UnknownUser, 0, "A*"},
        {"A'B", "beta123", LoginResult::UnknownUser, 0, "A'B"},
        {"' OR ''='", "x", LoginResult::UnknownUser, 0, "' OR ''='"},
        {"a", "alfa123", LoginResult::Accepted, 1, "A"},
        {"ab", "alfa123", LoginResult::WrongPassword, 0, "AB"},
    };
    for (const auto &c : cases) {
        // Cleared for each case, so that rights 15 from an accepted login cannot show up in the
        // next refused one.
        UserRecord user = {};
        const LoginResult r = logIn(&users, true, QString::fromLatin1(c.code),
                                    QString::fromLatin1(c.password), user);
        EXPECT_EQ(r, c.result) << c.code << " / " << c.password;
        EXPECT_EQ(user.Rights, c.rights) << c.code;
        EXPECT_STREQ(user.Code, c.storedCode) << c.code;
    }
    // Each refusal has its own message number, and 0 stands for no message.
    EXPECT_EQ(loginResultText(LoginResult::UnknownUser), 485);
    EXPECT_EQ(loginResultText(LoginResult::WrongPassword), 488);
    EXPECT_EQ(loginResultText(LoginResult::Accepted), 0);

    // The row fills the whole record.
    UserRecord user = {};
    // Logs in again with a fresh record, because the one in the loop is gone after each case.
    ASSERT_EQ(logIn(&users, true, QStringLiteral("admin"), QStringLiteral("segredo1"), user),
              LoginResult::Accepted);
    EXPECT_STREQ(user.Name, "Ana Souza");
    EXPECT_STREQ(user.Crm, "");

    // A users table that could not be opened knows nobody.
    EXPECT_EQ(logIn(nullptr, true, QStringLiteral("admin"), QStringLiteral("segredo1"), user),
              LoginResult::UnknownUser);
}

TEST_F(UsersTest, LoginOffIsTheAdministratorWithAllRights)
{
    // Undoes the setting made in SetUp. The table is empty and the code "x" belongs to nobody, so
    // acceptance here can come only from login being off.
    ConfigRecord.LoginRequired = 0;
    UserRecord user = {};
    // Filled beforehand to show that logIn writes the name and rights into the given record
    // without clearing the rest.
    std::strcpy(user.Crm, "CRM-1");
    EXPECT_EQ(logIn(&users, false, QStringLiteral("x"), QString(), user), LoginResult::Accepted);
    EXPECT_STREQ(user.Name, AdministratorName);
    EXPECT_EQ(user.Rights, 15);
    EXPECT_STREQ(user.Crm, "CRM-1") << "the other fields keep their values";
}

TEST_F(UsersTest, FirstRunPairOnlyFromTheInstallationAndOnlyWhileNoUserExists)
{
    // An empty table answers false, not an empty optional. The pair counts only in this state, and
    // the tests pass the same answer to logIn as its second argument.
    ASSERT_EQ(usersExist(users), std::optional<bool>(false));
    UserRecord user = {};
    // No installation setting: there is no built-in pair.
    EXPECT_FALSE(loadFirstRunAdmin());
    // Empty fields must not match a missing setting, so the empty code with the empty password is
    // refused as well.
    EXPECT_EQ(logIn(&users, false, QString(), QString(), user), LoginResult::UnknownUser);
    EXPECT_EQ(logIn(&users, false, QStringLiteral("ADMIN"), QStringLiteral("admin"), user),
              LoginResult::UnknownUser);

    QString error;
    ASSERT_TRUE(saveFirstRunAdmin(QStringLiteral("Setup"), QStringLiteral("instala1"), &error))
        << error.toStdString();
    const QByteArray file
        = testsupport::readFile(platform::fs::dataPath("CONFIG") + "/" + FirstRunAdminFileName);
    EXPECT_FALSE(file.contains("instala1")) << "the password is never stored in the clear";
    // Nor can another local account read the file (old one world-readable or not).
    const QString adminFile = platform::fs::dataPath("CONFIG") + "/" + FirstRunAdminFileName;
    // On Unix Qt reports the current user's rights in the ReadUser and WriteUser bits beside those
    // of the owner. They are masked out, so that exactly owner read and write must remain and any
    // group or other bit fails.
    EXPECT_EQ(QFile::permissions(adminFile) & ~(QFile::ReadUser | QFile::WriteUser),
              QFile::ReadOwner | QFile::WriteOwner);
    // Opens the file to others on purpose: the next save must narrow the rights of a file that
    // already exists, not only of one it creates.
    ASSERT_TRUE(QFile::setPermissions(adminFile, QFile::permissions(adminFile) | QFile::ReadOther));
    ASSERT_TRUE(saveFirstRunAdmin(QStringLiteral("Setup"), QStringLiteral("instala1"), &error));
    EXPECT_EQ(QFile::permissions(adminFile) & ~(QFile::ReadUser | QFile::WriteUser),
              QFile::ReadOwner | QFile::WriteOwner);

    const struct
    {
        const char *code;
        const char *password;
        // A wrong password for the pair is also UnknownUser, not WrongPassword as it would be for
        // a user in the table.
        LoginResult result;
    } cases[] = {
        {"Setup", "instala1", LoginResult::Accepted},
        {"setup", "instala1", LoginResult::UnknownUser}, // exact comparisons
        {"Setup", "Instala1", LoginResult::UnknownUser},
        {"Setup", "", LoginResult::UnknownUser},
    };
    for (const auto &c : cases) {
        // Cleared so that each case starts without the result of the accepted one.
        user = {};
        EXPECT_EQ(logIn(&users, false, QString::fromLatin1(c.code), QString::fromLatin1(c.password),
                        user),
                  c.result)
            << c.code << " / " << c.password;
    }
    user = {};
    // Marks a field the first-run login must leave alone, as with login off.
    std::strcpy(user.Crm, "kept");
    ASSERT_EQ(logIn(&users, false, QStringLiteral("Setup"), QStringLiteral("instala1"), user),
              LoginResult::Accepted);
    EXPECT_EQ(user.Rights, RightAdmin);
    EXPECT_STREQ(user.Name, AdministratorName);
    EXPECT_STREQ(user.Crm, "kept");

    // Once a user exists the pair is just an unknown code.
    addUser(QStringLiteral("ANA"), QStringLiteral("Ana"), QString(), 3, QStringLiteral("ana12345"));
    // Needed before the last login, which passes true: the answer must really have changed with
    // the first saved user.
    ASSERT_EQ(usersExist(users), std::optional<bool>(true));
    EXPECT_EQ(logIn(&users, true, QStringLiteral("Setup"), QStringLiteral("instala1"), user),
              LoginResult::UnknownUser);
}

TEST_F(UsersTest, MalformedFirstRunSettingIsUnavailable)
{
    const QString path = platform::fs::dataPath("CONFIG") + "/" + FirstRunAdminFileName;
    // A well-formed check of 64 hexadecimal digits, so that a row using it fails for its other
    // line only.
    const QByteArray hex64(64, 'A');
    // The setting is two lines, the code and then the check. Apart from the empty file, each row
    // spoils one thing, so a failure points at the rule that was lost.
    const QByteArray bad[] = {
        "",
        "SETUP\r\n",
        "\r\n" + hex64 + "\r\n", // no code
        "SETUP\r\n" + hex64.left(63) + "\r\n", // short check
        "SETUP\r\n" + QByteArray(64, 'G') + "\r\n", // not hexadecimal
        "SETUP\r\n" + QByteArray(64, '0') + "\r\n", // no check at all
        "CODE_TOO_LONG\r\n" + hex64 + "\r\n",
    };
    for (const QByteArray &bytes : bad) {
        // Each round overwrites the same file, so a refused setting cannot be hidden by the one
        // before it.
        ASSERT_TRUE(testsupport::writeFile(path, bytes));
        EXPECT_FALSE(loadFirstRunAdmin()) << bytes.toStdString();
    }
    // A bare LF ends a line as well as CR LF does. The check is accepted for its form alone;
    // loading does not ask whether some password would match it.
    ASSERT_TRUE(testsupport::writeFile(path, "SETUP\n" + hex64 + "\n"));
    EXPECT_TRUE(loadFirstRunAdmin());
}

TEST(Registry, SaveChecksInTheirOrder)
{
    // The arguments stand in the order in which checkUserEntry tests them, so a row reads from
    // left to right up to the first value that is refused.
    const auto entry = [](const char *pw, const char *conf, const char *code, const char *name,
                          int item, const char *crm) {
        UserEntry e;
        e.password = QString::fromLatin1(pw);
        e.confirmation = QString::fromLatin1(conf);
        e.code = QString::fromLatin1(code);
        e.name = QString::fromLatin1(name);
        e.accessItem = item;
        e.crm = QString::fromLatin1(crm);
        return e;
    };
    const struct
    {
        UserEntry e;
        // With false the entry is the first user and must be able to administer: items 0 and 2
        // (masks 1 and 7) are refused with 561, while 3 and 4 (masks 9 and 15) pass that check.
        // With true even no selection is accepted.
        bool usersExist;
        // The message number, with 0 for an accepted entry. 511 asks for the registration at items
        // 2 and 4, whose masks 7 and 15 hold bit 4; items 1 and 3, masks 3 and 9, do without it.
        int text;
        RegistryField focus;
    } cases[] = {
        // Each row fails its own check and every later one: the first in order wins.
        {entry("12345", "x", "", "", -1, ""), false, 494, RegistryField::Password},
        {entry("", "", "", "", -1, ""), true, 494, RegistryField::Password},
        {entry("123456", "123457", "", "", -1, ""), false, 495, RegistryField::Password},
        {entry("123456", "123456", "", "", -1, ""), false, 598, RegistryField::Code},
        {entry("123456", "123456", "A", "", -1, ""), false, 599, RegistryField::Name},
        {entry("123456", "123456", "A", "Ana", -1, ""), false, 561, RegistryField::Access},
        {entry("123456", "123456", "A", "Ana", 0, ""), false, 561, RegistryField::Access},
        {entry("123456", "123456", "A", "Ana", 2, ""), false, 561, RegistryField::Access},
        {entry("123456", "123456", "A", "Ana", 4, ""), false, 511, RegistryField::Crm},
        {entry("123456", "123456", "A", "Ana", 2, ""), true, 511, RegistryField::Crm},
        // Passing rows.
        {entry("123456", "123456", "A", "Ana", 3, ""), false, 0, RegistryField::None},
        {entry("12345678", "12345678", "A", "Ana", 4, "CRM 1"), false, 0, RegistryField::None},
        {entry("123456", "123456", "A", "Ana", 1, ""), true, 0, RegistryField::None},
        {entry("123456", "123456", "A", "Ana", 0, ""), true, 0, RegistryField::None},
        {entry("123456", "123456", "A", "Ana", -1, ""), true, 0, RegistryField::None},
    };
    int row = 0;
    for (const auto &c : cases) {
        // An accepted entry comes back without a refusal, which the two lines below turn into text
        // 0 and field None so that passing rows fit the same table.
        const auto refusal = checkUserEntry(c.e, c.usersExist);
        EXPECT_EQ(refusal ? refusal->text : 0, c.text) << "row " << row;
        EXPECT_EQ(refusal ? refusal->focus : RegistryField::None, c.focus) << "row " << row;
        ++row;
    }
}

TEST_F(UsersTest, SavingAnExistingUserKeepsCodeAndRegistrationAndSetsThePassword)
{
    addUser(QStringLiteral("Medico"), QStringLiteral("Dr. Paulo"), QStringLiteral("CRM 123"), 2,
            QStringLiteral("antiga1"));
    // Changed through another letter case, with an empty registration field.
    addUser(QStringLiteral("MEDICO"), QStringLiteral("Dr. Paulo Lima"), QString(), 1,
            QStringLiteral("nova123"));
    // One row shows that "MEDICO" changed the user "Medico" instead of adding a second one.
    ASSERT_EQ(users.rowCount(), 1);
    // The lookup ignores letter case too, so a third spelling finds the same row.
    auto found = findUser(users, QStringLiteral("medico"));
    ASSERT_TRUE(found);
    EXPECT_STREQ(found->Code, "Medico");
    EXPECT_STREQ(found->Name, "Dr. Paulo Lima");
    // The second save left the registration empty, and an empty field means keep, not erase.
    EXPECT_STREQ(found->Crm, "CRM 123");
    // Item 1 is mask 3, so the level of the second save has replaced the earlier 7.
    EXPECT_EQ(found->Rights, 3);
    UserRecord user = {};
    // The old password must stop working at once: WrongPassword, since the user itself is still
    // found.
    EXPECT_EQ(logIn(&users, true, QStringLiteral("medico"), QStringLiteral("antiga1"), user),
              LoginResult::WrongPassword);
    EXPECT_EQ(logIn(&users, true, QStringLiteral("medico"), QStringLiteral("nova123"), user),
              LoginResult::Accepted);

    // A typed registration number replaces the stored one; a long name keeps 40 characters.
    const QString longName = QString(50, u'N');
    addUser(QStringLiteral("medico"), longName, QStringLiteral("CRM 999"), 2,
            QStringLiteral("nova123"));
    // Looked up again, because the earlier result holds the values from before this save.
    found = findUser(users, QStringLiteral("MEDICO"));
    ASSERT_TRUE(found);
    EXPECT_EQ(QString::fromLatin1(found->Crm), QStringLiteral("CRM 999"));
    // Of the 50 letters typed the first 40 are stored; the save cuts the name and does not refuse
    // it.
    EXPECT_EQ(QString::fromLatin1(found->Name), longName.left(40));
}

TEST_F(UsersTest, TheLastAdministratorStays)
{
    addUser(QStringLiteral("ADM"), QStringLiteral("Adm"), QString(), 3, QStringLiteral("adm1234"));
    addUser(QStringLiteral("VER"), QStringLiteral("Ver"), QString(), 0, QStringLiteral("ver1234"));
    EXPECT_EQ(administratorCount(users), 1);
    // The second argument leaves one user out of the count, in any letter case. The result 0 means
    // nobody else could administer, which is the state the refusals below prevent.
    EXPECT_EQ(administratorCount(users, QStringLiteral("adm")), 0);

    // Item 1 is mask 3, without the bit 8 that an administrator has in 9 or 15, so this save would
    // take the right away.
    UserEntry demote;
    demote.code = QStringLiteral("adm");
    demote.name = QStringLiteral("Adm");
    demote.accessItem = 1;
    demote.password = demote.confirmation = QStringLiteral("adm1234");
    EXPECT_EQ(saveUser(users, demote), RegistryWrite::LastAdministrator);
    EXPECT_EQ(removeUser(users, QStringLiteral("ADM")), RegistryWrite::LastAdministrator);
    // The refused save and removal must have changed nothing, so the rights are still the 9 of
    // item 3.
    EXPECT_EQ(findUser(users, QStringLiteral("ADM"))->Rights, 9);

    EXPECT_EQ(removeUser(users, QStringLiteral("nobody")), RegistryWrite::NotFound);
    // VER is no administrator, so its removal is not held back by the rule.
    EXPECT_EQ(removeUser(users, QStringLiteral("ver")), RegistryWrite::Done);
    EXPECT_FALSE(findUser(users, QStringLiteral("VER")));

    // With a second administrator either may go.
    addUser(QStringLiteral("ADM2"), QStringLiteral("Adm 2"), QStringLiteral("C"), 4,
            QStringLiteral("adm2345"));
    // The same entry that was refused above now passes, since ADM2 remains. That in turn makes
    // ADM2 the last administrator, whom the final line refuses to remove.
    EXPECT_EQ(saveUser(users, demote), RegistryWrite::Done);
    EXPECT_EQ(findUser(users, QStringLiteral("ADM"))->Rights, 3);
    EXPECT_EQ(removeUser(users, QStringLiteral("ADM")), RegistryWrite::Done);
    EXPECT_EQ(removeUser(users, QStringLiteral("ADM2")), RegistryWrite::LastAdministrator);
}

TEST_F(UsersTest, LoginMayBeRequiredOnlyWithAWayInForAnAdministrator)
{
    EXPECT_FALSE(administratorCanLogIn(users)) << "no user and no first-run pair";
    // While the table is empty the saved pair alone counts as a way in.
    ASSERT_TRUE(saveFirstRunAdmin(QStringLiteral("SETUP"), QStringLiteral("instala1")));
    EXPECT_TRUE(administratorCanLogIn(users));
    addUser(QStringLiteral("ADM"), QStringLiteral("Adm"), QString(), 3, QStringLiteral("adm1234"));
    // The pair no longer logs in once a user exists, so from here on the answer rests on ADM,
    // whose item 3 can administer.
    EXPECT_TRUE(administratorCanLogIn(users));
}

TEST_F(UsersTest, UsersTableIsCreatedByTheFirstSaveWhenMissing)
{
    // Closed first, so that the table is not deleted while the cursor has it open.
    users.close();
    ASSERT_TRUE(users.deleteTable());
    // A missing table is not the same as an empty one: the answer is unknown, not false, so a
    // caller cannot take it for a first run.
    EXPECT_EQ(usersExist(users), std::nullopt);
    // saveUser must create and open the table by itself, because nothing else in this test does so
    // after the deletion.
    addUser(QStringLiteral("ADM"), QStringLiteral("Adm"), QString(), 3, QStringLiteral("adm1234"));
    EXPECT_EQ(usersExist(users), std::optional<bool>(true));
}

TEST(Signatures, NamesStayInsideTheDatabaseFolder)
{
    testsupport::TempRoot root;
    const QString dir = root.path();
    // Each character that is not kept becomes one underscore, so "../../etc/passwd" starts with
    // six, for four dots and two slashes, and no separator is left to lead out of the folder.
    // Trailing blanks are cut instead of replaced.
    const struct
    {
        const char *name;
        const char *file;
    } cases[] = {
        {"Dr. Paulo Lima", "Dr_ Paulo Lima.BMP"},     {"Ana-Maria_Souza  ", "Ana-Maria_Souza.BMP"},
        {"../../etc/passwd", "______etc_passwd.BMP"}, {"..", "__.BMP"},
        {"C:\\Windows\\x", "C__Windows_x.BMP"},       {"a*b?c<d>|\"e'", "a_b_c_d___e_.BMP"},
    };
    for (const auto &c : cases) {
        const auto path = SignatureBitmapPath(dir, QString::fromLatin1(c.name));
        ASSERT_TRUE(path) << c.name;
        EXPECT_EQ(*path, dir + "/" + QString::fromLatin1(c.file)) << c.name;
    }
    // Accented letters are kept; only punctuation is replaced.
    EXPECT_EQ(SignatureBitmapPath(dir, QString::fromUtf8("José Conceição")),
              dir + QString::fromUtf8("/José Conceição.BMP"));
    // A name that is empty once its blanks are cut has no path at all, rather than one to a file
    // called ".BMP".
    EXPECT_FALSE(SignatureBitmapPath(dir, QString()));
    EXPECT_FALSE(SignatureBitmapPath(dir, QStringLiteral("   ")));
    // An existing picture is found whatever its letter case.
    ASSERT_TRUE(testsupport::writeFile(dir + "/ANA.bmp", "BM"));
    // The path returned is that of the file on disk, ANA.bmp, not the ana.BMP that would be built
    // from the name.
    EXPECT_EQ(SignatureBitmapPath(dir, QStringLiteral("ana")), dir + "/ANA.bmp");
}

TEST(SessionLock, IntervalsByLogoutTime)
{
    using A = LogoutPlan::Action;
    // Values 1 to 4 are 10 minutes, 30 minutes, 1 hour and 2 hours in milliseconds: 10 x 60 x 1000
    // = 600000. Only 5 turns the lock off; an unknown value such as 6 or 255 locks at once, as 0
    // does, so a damaged setting cannot keep a session open.
    const struct
    {
        int value;
        A action;
        int ms;
    } cases[]
        = {{0, A::LockNow, 0},          {1, A::StartTimer, 600000},  {2, A::StartTimer, 1800000},
           {3, A::StartTimer, 3600000}, {4, A::StartTimer, 7200000}, {5, A::Never, 0},
           {6, A::LockNow, 0},          {9, A::LockNow, 0},          {255, A::LockNow, 0}};
    for (const auto &c : cases) {
        const LogoutPlan p = logoutPlan(uint8_t(c.value));
        EXPECT_EQ(p.action, c.action) << c.value;
        // The interval has a meaning only with a timer, so for the other actions it is not
        // compared.
        if (c.action == A::StartTimer) {
            EXPECT_EQ(p.intervalMs, c.ms) << c.value;
        }
    }
}

} // namespace
