/*
 * Keeps the user registry: password hashing, login, adding, changing and removing users, and the
 * rights that follow. saveUser stores a salted hash as eight integers in the users table; findUser
 * reads them back and logIn checks the typed password against them. While the registry has no
 * user, logIn accepts the first-run administrator from a small file instead. The cursor's current
 * row is shared state: findUser leaves it on the user found, and saveUser and removeUser then act
 * on that row.
 */
#include "shell/users.h"

#include "platform/bytes/cp1252.h"
#include "platform/bytes/fixed_text.h"
#include "platform/dbase/cursor.h"
#include "platform/fs/fs.h"
#include "shell/config_record.h"
#include "shell/table_messages.h"
#include "shell/text_ids.h"

#include <QByteArray>
#include <QFileInfo>
#include <QVariant>

#include <cctype>
#include <cstring>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

// Zeroed at the start, so when login is required rightsAllow grants nothing until Rights is
// filled.
UserRecord CurrentUser = {};
uint8_t SessionLocked = 1;

using platform::bytes::fromCp1252;
using platform::bytes::setField;
using platform::bytes::toCp1252;
using platform::dbase::Cursor;

namespace shell {

namespace {

constexpr int SaltBytes = 16;
constexpr int HashBytes = 16;
// The salt and hash together fill the eight 32-bit words exactly: 16 + 16 = 8 * 4 bytes.
static_assert(SaltBytes + HashBytes == int(sizeof(PasswordWords)));

const QString ColCode = QStringLiteral("CodUser");
const QString ColName = QStringLiteral("NomeUser");
const QString ColCrm = QStringLiteral("CRMUser");
const QString ColRights = QStringLiteral("AcessoUser");

QString passwordColumn(int k)
{
    return QStringLiteral("Senha%1").arg(k + 1);
}

// The code column's width in bytes: a longer typed code can name no stored user.
constexpr int CodeWidth = 10;

template<std::size_t N>
void setText(char (&field)[N], const QString &text)
{
    setField(field, toCp1252(text).toStdString(), true);
}

// Lowest byte first, whatever the machine's own byte order: the word 0x04030201 gives the bytes 01
// 02 03 04. The stored hashes depend on this order, and bytesToWords must stay its exact inverse.
QByteArray wordsToBytes(const PasswordWords &words)
{
    QByteArray bytes(int(sizeof(PasswordWords)), '\0');
    for (int k = 0; k < 8; ++k) {
        // Made unsigned so that the shifts work on the plain bit pattern of a negative word.
        const auto w = uint32_t(words[std::size_t(k)]);
        for (int b = 0; b < 4; ++b)
            bytes[k * 4 + b] = char((w >> (8 * b)) & 0xFF);
    }
    return bytes;
}

PasswordWords bytesToWords(const unsigned char *bytes)
{
    PasswordWords words {};
    for (int k = 0; k < 8; ++k) {
        uint32_t w = 0;
        for (int b = 0; b < 4; ++b)
            w |= uint32_t(bytes[k * 4 + b]) << (8 * b);
        words[std::size_t(k)] = int32_t(w);
    }
    return words;
}

// The iteration count, digest and sizes are not stored beside the hash. Changing any of them, or
// the UTF-8 encoding of the password, makes the passwords already stored fail.
bool derive(const QString &password, const unsigned char *salt, unsigned char *out)
{
    const QByteArray pw = password.toUtf8();
    return PKCS5_PBKDF2_HMAC(pw.constData(), int(pw.size()), salt, SaltBytes, PasswordIterations,
                             EVP_sha256(), HashBytes, out)
        == 1;
}

// All zeros stands for "no password set": findUser puts 0 in each password word it cannot read.
bool isAllZero(const PasswordWords &words)
{
    for (int32_t w : words)
        if (w != 0)
            return false;
    return true;
}

QString firstRunAdminPath()
{
    return ConfigFilePath(QString::fromLatin1(FirstRunAdminFileName));
}

// Returns false so that a caller can report and leave in one statement; error may be null.
bool fail(QString *error, const QString &why)
{
    if (error)
        *error = why;
    return false;
}

bool sameCode(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

} // namespace

bool rightsAllow(int32_t mask)
{
    // One shared bit is enough: a mask of several rights passes when the user holds any of them. A
    // mask of 0 is refused while login is required.
    return ConfigRecord.LoginRequired == 0 || (CurrentUser.Rights & mask) != 0;
}

int32_t accessLevelMask(int item)
{
    // An item outside the list, such as -1 for no selection, gives a mask without rights.
    if (item < 0 || item >= int(AccessLevelMasks.size()))
        return 0;
    return AccessLevelMasks[std::size_t(item)];
}

int accessLevelItem(int32_t mask)
{
    // Looks for the exact mask; a combination of rights that is not itself in the list gives -1.
    for (std::size_t i = 0; i < AccessLevelMasks.size(); ++i)
        if (AccessLevelMasks[i] == mask)
            return int(i);
    return -1;
}

std::optional<PasswordWords> hashPassword(const QString &password, QString *error)
{
    // The salt takes the first 16 bytes and the hash the last 16, the layout verifyPassword relies
    // on.
    unsigned char buf[SaltBytes + HashBytes];
    if (RAND_bytes(buf, SaltBytes) != 1) {
        fail(error, QStringLiteral("no random salt for the password"));
        return std::nullopt;
    }
    if (!derive(password, buf, buf + SaltBytes)) {
        fail(error, QStringLiteral("the password check could not be derived"));
        return std::nullopt;
    }
    const PasswordWords words = bytesToWords(buf);
    // OPENSSL_cleanse is used because a plain memset just before the return could be optimised
    // away.
    OPENSSL_cleanse(buf, sizeof buf);
    return words;
}

bool verifyPassword(const QString &password, const PasswordWords &stored)
{
    // Without a stored password no typed one is accepted, not even an empty one.
    if (isAllZero(stored))
        return false;
    const QByteArray bytes = wordsToBytes(stored);
    const auto *salt = reinterpret_cast<const unsigned char *>(bytes.constData());
    unsigned char hash[HashBytes];
    if (!derive(password, salt, hash))
        return false;
    // CRYPTO_memcmp takes the same time wherever the bytes differ, so the duration does not show
    // how much of the hash matched.
    const bool same = CRYPTO_memcmp(hash, salt + SaltBytes, HashBytes) == 0;
    OPENSSL_cleanse(hash, sizeof hash);
    return same;
}

// Reads the two lines saveFirstRunAdmin writes: the code, then the salt and hash as 64 hex digits.
// Any departure from that form counts as no administrator.
std::optional<FirstRunAdmin> loadFirstRunAdmin()
{
    const auto bytes = platform::fs::readWholeFile(firstRunAdminPath());
    if (!bytes)
        return std::nullopt;
    // Splitting at the line feed and trimming accepts both CRLF and LF endings. The last line
    // ending leaves an empty extra piece, so only fewer than two lines is an error.
    QList<QByteArray> lines = bytes->split('\n');
    for (QByteArray &line : lines)
        line = line.trimmed();
    if (lines.size() < 2)
        return std::nullopt;
    const QString code = fromCp1252(std::string_view(lines[0].constData(), lines[0].size()));
    const QByteArray hex = lines[1];
    if (code.isEmpty() || toCp1252(code).size() > CodeWidth || hex.size() != 64)
        return std::nullopt;
    // QByteArray::fromHex skips characters that are not hex digits, so they have to be caught
    // before it runs.
    for (char c : hex)
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return std::nullopt;
    const QByteArray raw = QByteArray::fromHex(hex);
    if (raw.size() != int(sizeof(PasswordWords)))
        return std::nullopt;
    FirstRunAdmin admin;
    admin.code = code;
    admin.check = bytesToWords(reinterpret_cast<const unsigned char *>(raw.constData()));
    if (isAllZero(admin.check))
        return std::nullopt;
    return admin;
}

bool saveFirstRunAdmin(const QString &code, const QString &password, QString *error)
{
    const QByteArray codeBytes = toCp1252(code);
    // A line break in the code would push the hash off the second line, where loadFirstRunAdmin
    // looks for it. The length is counted in Windows-1252 bytes, as in the table's column.
    if (code.trimmed().isEmpty() || codeBytes.size() > CodeWidth || code.contains(u'\n')
        || code.contains(u'\r'))
        return fail(error, QStringLiteral("the code must have 1 to 10 characters"));
    if (password.size() < 6)
        return fail(error, QStringLiteral("the password must have at least 6 characters"));
    const auto check = hashPassword(password, error);
    if (!check)
        return false;
    const QByteArray text = codeBytes + "\r\n" + wordsToBytes(*check).toHex().toUpper() + "\r\n";
    // It holds a password: readable by the installing account only.
    return platform::fs::atomicWriteFile(firstRunAdminPath(), text, error, nullptr,
                                         platform::fs::FileAccess::OwnerOnly);
}

bool openUsersTable(Cursor &tbUsers, bool createMissing, QString *error)
{
    // A cursor that is already open is left as it stands, so a caller that needs all rows still
    // has to clear the filter itself.
    if (tbUsers.isOpen())
        return true;
    if (createMissing && !tbUsers.exists() && !tbUsers.createTable())
        return fail(error, tableMessage(tbUsers));
    if (!tbUsers.open())
        return fail(error, tableMessage(tbUsers));
    return true;
}

// No value means the table could not be opened or read, which differs from false, where the first
// row has no code.
std::optional<bool> usersExist(Cursor &tbUsers)
{
    if (!openUsersTable(tbUsers, false) || !tbUsers.setFiltered(false) || !tbUsers.first())
        return std::nullopt;
    return !tbUsers.isNull(ColCode);
}

std::optional<UserRecord> findUser(Cursor &tbUsers, const QString &code)
{
    // A code over the column's width is refused, not cut, so its first 10 bytes cannot match
    // another user.
    if (code.isEmpty() || toCp1252(code).size() > CodeWidth)
        return std::nullopt;
    if (!tbUsers.isOpen() || !tbUsers.setFiltered(false))
        return std::nullopt;
    if (!tbUsers.locate(ColCode, QVariant(code), true) || tbUsers.isNull(ColCode))
        return std::nullopt;
    // The engine's comparison ignores trailing blanks like the table's; the code is still
    // checked here as a value, so nothing in it can widen the match.
    const QString stored = tbUsers.fieldText(ColCode);
    // Only trailing blanks go: "ana  " becomes "ana", which sameCode accepts for a stored "ANA". A
    // leading blank still counts.
    QString typed = code;
    while (typed.endsWith(u' '))
        typed.chop(1);
    if (!sameCode(stored, typed))
        return std::nullopt;
    UserRecord user = {};
    setText(user.Code, stored);
    setText(user.Name, tbUsers.fieldText(ColName));
    setText(user.Crm, tbUsers.fieldText(ColCrm));
    // A rights column without a readable number becomes 0, which grants nothing.
    user.Rights = int32_t(tbUsers.fieldInt(ColRights).value_or(0));
    for (int k = 0; k < 8; ++k)
        user.PasswordWords[k] = int32_t(tbUsers.fieldInt(passwordColumn(k)).value_or(0));
    return user;
}

// Fills user even when the login is refused, so the caller must go by the result and not by the
// name or code in it.
LoginResult logIn(Cursor *tbUsers, bool anyUser, const QString &code, const QString &password,
                  UserRecord &user)
{
    // Without required login neither the code nor the password is looked at, and the session gets
    // every right in RightsAll.
    if (ConfigRecord.LoginRequired == 0) {
        setText(user.Name, QString::fromLatin1(AdministratorName));
        user.Rights = RightsAll;
        return LoginResult::Accepted;
    }
    // Cleared before any check, so the early returns for an unknown user leave no rights from an
    // earlier session.
    user.Rights = 0;
    setText(user.Code, code);
    if (!anyUser) {
        const auto admin = loadFirstRunAdmin();
        // The code must match exactly here, letter case included, unlike the codes in the table.
        // This login receives RightAdmin alone.
        if (admin && code == admin->code && verifyPassword(password, admin->check)) {
            setText(user.Name, QString::fromLatin1(AdministratorName));
            user.Rights = RightAdmin;
            return LoginResult::Accepted;
        }
        return LoginResult::UnknownUser;
    }
    // A null cursor is treated like a code that is not in the table.
    const auto found = tbUsers ? findUser(*tbUsers, code) : std::nullopt;
    if (!found)
        return LoginResult::UnknownUser;
    user = *found;
    PasswordWords stored;
    std::memcpy(stored.data(), found->PasswordWords, sizeof stored);
    if (verifyPassword(password, stored))
        return LoginResult::Accepted;
    user.Rights = 0; // a refused login grants nothing
    return LoginResult::WrongPassword;
}

int loginResultText(LoginResult result)
{
    // Accepted gives 0; the return after the switch serves only a value outside the enumeration.
    switch (result) {
    case LoginResult::Accepted:
        return 0;
    case LoginResult::UnknownUser:
        return TextUnknownUser;
    case LoginResult::WrongPassword:
        return TextWrongPassword;
    }
    return TextUnknownUser;
}

// Returns the first refusal, so the order sets which field the user is sent to. saveUser does not
// repeat these tests; the caller has to run them before it.
std::optional<RegistryRefusal> checkUserEntry(const UserEntry &entry, bool registryUsersExist)
{
    // "Senha deve ter pelo menos 6 dígitos"
    if (entry.password.size() < 6)
        return RegistryRefusal {494, RegistryField::Password};
    // "Confirmação difere da Senha! Digite novamente..."
    if (entry.confirmation != entry.password)
        return RegistryRefusal {495, RegistryField::Password};
    if (entry.code.isEmpty())
        return RegistryRefusal {598, RegistryField::Code}; // "Código não pode ser nulo!"
    if (entry.name.isEmpty())
        return RegistryRefusal {599, RegistryField::Name}; // "Nome é de preenchimento obrigatório!"
    const int32_t mask = accessLevelMask(entry.accessItem);
    // The first user must be an administrator, since the first-run login ends once the registry
    // has a user. An access item outside the list has mask 0 and is refused here as well.
    if (!registryUsersExist && (mask & RightAdmin) == 0)
        return RegistryRefusal {TextFirstUserAdministrator, RegistryField::Access};
    if ((mask & RightReport) != 0 && entry.crm.isEmpty())
        return RegistryRefusal {511, RegistryField::Crm}; // "Para fazer laudo é necessário o CRM!"
    return std::nullopt;
}

// Counts the rows the cursor holds, reading them by number without moving the current row. The
// callers here clear the filter first, directly or through findUser or usersExist.
int administratorCount(const Cursor &tbUsers, const QString &exceptCode)
{
    const int codeCol = tbUsers.fieldIndex(ColCode);
    const int rightsCol = tbUsers.fieldIndex(ColRights);
    // Zero for an unusable table leads saveUser and removeUser to refuse the change, not to drop
    // an administrator.
    if (!tbUsers.isOpen() || codeCol < 0 || rightsCol < 0)
        return 0;
    int count = 0;
    for (int row = 0; row < tbUsers.rowCount(); ++row) {
        const QString code = tbUsers.textAt(row, codeCol);
        // Rows without a code are left out because findUser cannot reach them, so nobody could log
        // in with them.
        if (code.isEmpty() || (!exceptCode.isEmpty() && sameCode(code, exceptCode.trimmed())))
            continue;
        if ((tbUsers.textAt(row, rightsCol).toLongLong() & RightAdmin) != 0)
            ++count;
    }
    return count;
}

RegistryWrite saveUser(Cursor &tbUsers, const UserEntry &entry, QString *error)
{
    QString why;
    if (!openUsersTable(tbUsers, true, &why) || !tbUsers.setFiltered(false)) {
        // why stays empty when the table opened but the filter could not be cleared; the cursor's
        // own error is told then.
        fail(error, why.isEmpty() ? tableMessage(tbUsers) : why);
        return RegistryWrite::Failed;
    }
    const int32_t mask = accessLevelMask(entry.accessItem);
    // The column holds 10 bytes: a longer code is the user of its first 10.
    const QString code = fromCp1252(toCp1252(entry.code).left(CodeWidth).toStdString());
    const auto existing = findUser(tbUsers, code);
    // The count leaves out the user being saved. If ANA is the only administrator and would lose
    // that right, it is 0 and the save is refused; with a second administrator it is 1 and the
    // save goes on.
    if (existing && (existing->Rights & RightAdmin) != 0 && (mask & RightAdmin) == 0
        && administratorCount(tbUsers, code) == 0)
        return RegistryWrite::LastAdministrator;
    // Hashed before edit or append, so a failure here leaves no row half changed. The confirmation
    // serves as the password because checkUserEntry has found the two equal.
    const auto check = hashPassword(entry.confirmation, error);
    if (!check)
        return RegistryWrite::Failed;
    if (existing) {
        // findUser left the user's row current.
        if (!tbUsers.edit()) {
            fail(error, tableMessage(tbUsers));
            return RegistryWrite::Failed;
        }
    } else if (!tbUsers.append() || !tbUsers.setFieldText(ColCode, code)) {
        fail(error, tableMessage(tbUsers));
        tbUsers.cancel();
        return RegistryWrite::Failed;
    }
    bool ok = tbUsers.setFieldText(ColName, entry.name);
    // An empty CRM leaves the stored one of an existing user in place; a new row gets the field in
    // any case.
    if (!existing || !entry.crm.isEmpty())
        ok = ok && tbUsers.setFieldText(ColCrm, entry.crm);
    // The loop and the chain below stop at the first failed step, so the error told afterwards is
    // that step's.
    for (int k = 0; k < 8 && ok; ++k)
        ok = tbUsers.setFieldInt(passwordColumn(k), (*check)[std::size_t(k)]);
    ok = ok && tbUsers.setFieldInt(ColRights, mask) && tbUsers.post() && tbUsers.flush();
    if (!ok) {
        // The message is taken before cancel, so it tells of the failed write whatever cancel does
        // to the cursor's error.
        fail(error, tableMessage(tbUsers));
        tbUsers.cancel();
        return RegistryWrite::Failed;
    }
    return RegistryWrite::Done;
}

RegistryWrite removeUser(Cursor &tbUsers, const QString &code, QString *error)
{
    // A table that cannot be opened gives NotFound too, but with error filled; for a code that is
    // merely absent, error stays untouched.
    if (!tbUsers.isOpen() && !openUsersTable(tbUsers, false, error))
        return RegistryWrite::NotFound;
    const auto existing = findUser(tbUsers, code);
    if (!existing)
        return RegistryWrite::NotFound;
    if ((existing->Rights & RightAdmin) != 0 && administratorCount(tbUsers, code) == 0)
        return RegistryWrite::LastAdministrator;
    // Removes the row findUser made current, so nothing that moves the cursor may come between the
    // two.
    if (!tbUsers.remove() || !tbUsers.flush()) {
        fail(error, tableMessage(tbUsers));
        return RegistryWrite::Failed;
    }
    return RegistryWrite::Done;
}

bool administratorCanLogIn(Cursor &tbUsers)
{
    // An unreadable table is handled like an empty one: the answer then depends on the first-run
    // file alone.
    const auto any = usersExist(tbUsers);
    if (any && *any)
        return administratorCount(tbUsers) > 0;
    return loadFirstRunAdmin().has_value();
}

// Gives the existing bitmap when there is one, else the path where it would stand. The caller must
// check for no value, which a blank name gives.
std::optional<QString> SignatureBitmapPath(const QString &databaseDir, const QString &userName)
{
    QString name = userName;
    while (name.endsWith(u' '))
        name.chop(1);
    if (name.isEmpty())
        return std::nullopt;
    for (QChar &c : name) {
        // No dot or separator is left in the name, so it stays a single file name: "J. Silva/2"
        // becomes "J_ Silva_2.BMP". Accented letters are kept.
        if (!(c.isLetterOrNumber() || c == u' ' || c == u'-' || c == u'_'))
            c = u'_';
    }
    const QString fileName = name + QStringLiteral(".BMP");
    if (const auto found = platform::fs::findExisting(databaseDir, fileName))
        return found;
    return platform::fs::checkedJoin(databaseDir, fileName);
}

std::optional<QString> SignatureBitmapPath(const QString &userName)
{
    return SignatureBitmapPath(fromCp1252(ConfigRecord.DatabaseDir), userName);
}

LogoutPlan logoutPlan(uint8_t logoutTime)
{
    // Timer lengths are in milliseconds: setting 2 gives 30 * 60 * 1000 = 1800000, half an hour.
    constexpr int Minute = 60 * 1000;
    switch (logoutTime) {
    case 1:
        return {LogoutPlan::Action::StartTimer, 10 * Minute};
    case 2:
        return {LogoutPlan::Action::StartTimer, 30 * Minute};
    case 3:
        return {LogoutPlan::Action::StartTimer, 60 * Minute};
    case 4:
        return {LogoutPlan::Action::StartTimer, 120 * Minute};
    case 5:
        return {LogoutPlan::Action::Never, 0};
    // Zero and any unknown byte lock at once, so a damaged setting does not leave the session
    // open.
    default:
        return {LogoutPlan::Action::LockNow, 0};
    }
}

QString userCode(const UserRecord &user)
{
    // The record keeps its texts as Windows-1252 in fixed fields, as setText wrote them; these
    // three accessors decode them for Qt.
    return fromCp1252(platform::bytes::fieldView(user.Code));
}

QString userName(const UserRecord &user)
{
    return fromCp1252(platform::bytes::fieldView(user.Name));
}

QString userCrm(const UserRecord &user)
{
    return fromCp1252(platform::bytes::fieldView(user.Crm));
}

} // namespace shell
