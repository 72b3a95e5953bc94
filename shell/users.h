#pragma once

#include <QString>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace platform::dbase {
class Cursor;
}

// Users, their rights and their passwords: the logged-in user, the rights check, the login
// decision, the user registry's rules over "Users.dbf", the session lock intervals and the
// signature picture names. User-interface thread only.

/// Rights bits of UserRecord::Rights.
inline constexpr int32_t RightView = 1; // open and review stretches, exams, previous exams; print
inline constexpr int32_t RightExam = 2; // new exams (acquisition)
inline constexpr int32_t RightReport = 4; // reports and measurements
inline constexpr int32_t RightAdmin = 8; // settings, security, deletions, inbox import, export
inline constexpr int32_t RightsAll = RightView | RightExam | RightReport | RightAdmin;

/// One user in memory. Texts are NUL-terminated Windows-1252. PasswordWords hold the stored
/// password check: 16 salt bytes then 16 bytes of PBKDF2-HMAC-SHA256, little-endian words.
struct UserRecord
{
    char Code[11]; // CodUser
    char Name[61]; // NomeUser (the table keeps 40 characters)
    char Crm[21]; // CRMUser: physician registration number, printed with the report
    int32_t Rights; // AcessoUser: rights mask
    int32_t PasswordWords[8]; // Senha1 .. Senha8
};

/// The logged-in user: zero-filled at start, written only by the login.
extern UserRecord CurrentUser;

/// 1 from program start; while set, closing the main window asks for a login first. Cleared
/// only by a session lock whose login was refused, just before it closes the main window.
extern uint8_t SessionLocked;

/// Names of the login's fixed users.
inline constexpr const char *AdministratorName = "ADMINISTRADOR";
/// The installation setting of the first-run administrator, in the CONFIG folder.
inline constexpr const char *FirstRunAdminFileName = "FIRSTADM.DAT";

/// Text numbers of the login messages (shell/text_ids.h holds the shared ones).
inline constexpr int TextUnknownUser = 485;
inline constexpr int TextWrongPassword = 488; // "Senha Inválida!"

namespace shell {

// --- rights ------------------------------------------------------------------------------

/// The rights test of the guarded commands, without its message: true when login is off
/// (ConfigRecord.LoginRequired 0) or CurrentUser's rights share a bit with mask.
bool rightsAllow(int32_t mask);

/// The five access levels of the registry, in list order: masks 1, 3, 7, 9 and 15.
inline constexpr std::array<int32_t, 5> AccessLevelMasks = {1, 3, 7, 9, 15};
/// The text numbers of the five access levels (503 to 507).
inline constexpr int AccessLevelFirstText = 503;
/// The mask of a list position (-1 or out of range: 0).
int32_t accessLevelMask(int item);
/// The list position of a stored mask, or -1 when it is none of the five.
int accessLevelItem(int32_t mask);

// --- passwords ---------------------------------------------------------------------------

using PasswordWords = std::array<int32_t, 8>;

/// PBKDF2-HMAC-SHA256 iterations of the stored password check.
inline constexpr int PasswordIterations = 100000;

/// A fresh password check of password (UTF-8 bytes as typed): 16 random salt bytes and 16
/// derived bytes, as eight little-endian signed words. nullopt when no random salt or no
/// derivation could be had (error says why).
std::optional<PasswordWords> hashPassword(const QString &password, QString *error = nullptr);

/// True when password matches the stored check (constant-time comparison). An all-zero
/// check (a row without a password) never matches.
bool verifyPassword(const QString &password, const PasswordWords &stored);

// --- the first-run administrator ---------------------------------------------------------

/// The first-run administrator pair of the installation: the code and a password check.
struct FirstRunAdmin
{
    QString code;
    PasswordWords check {};
};

/// Reads "FIRSTADM.DAT" from the CONFIG folder: the code on the first line (1 to 10
/// characters), the 64 hexadecimal digits of the check on the second. nullopt when the file
/// is missing or malformed: the first-run pair is then unavailable.
std::optional<FirstRunAdmin> loadFirstRunAdmin();

/// Writes "FIRSTADM.DAT" in the CONFIG folder for code and password (atomically).
[[nodiscard]] bool saveFirstRunAdmin(const QString &code, const QString &password,
                                     QString *error = nullptr);

// --- the users table ---------------------------------------------------------------------

/// Opens tbUsers when closed (creating "Users.dbf" first when createMissing and the file is
/// missing). False with the cursor's reason.
[[nodiscard]] bool openUsersTable(platform::dbase::Cursor &tbUsers, bool createMissing,
                                  QString *error = nullptr);

/// Whether the users table holds a user: the filter is switched off and CodUser of the current
/// row is read (null: no user). nullopt when the table cannot be opened or read.
std::optional<bool> usersExist(platform::dbase::Cursor &tbUsers);

/// Makes the row of the user whose code equals code (case ignored, the code taken as a plain
/// value) the current row of tbUsers, filter switched off, and returns it with null texts as
/// empty and null numbers as 0. nullopt when there is none, for an empty code or one longer
/// than the column, and on an engine failure (the cursor's lastError()).
std::optional<UserRecord> findUser(platform::dbase::Cursor &tbUsers, const QString &code);

/// Outcome of a login: accepted, or the text number of the refusal.
enum class LoginResult { Accepted, UnknownUser, WrongPassword };

/// The login decision of the login window. Login off: user becomes "ADMINISTRADOR" with all
/// rights (other fields kept). Login on: user's rights := 0 and its code := code; with no user
/// registered (usersExist false) only the first-run pair of the installation is accepted
/// (code and password exact) and gives "ADMINISTRADOR" with RightAdmin alone; otherwise the
/// row of code is looked up (tbUsers may be null when it could not be opened: unknown user),
/// user is filled from it, and the password must match its check.
LoginResult logIn(platform::dbase::Cursor *tbUsers, bool usersExist, const QString &code,
                  const QString &password, UserRecord &user);

/// Text number of a login refusal (485 or 488), 0 for Accepted.
int loginResultText(LoginResult result);

// --- the registry ------------------------------------------------------------------------

/// Fields of the registry dialog that a refused save gives the focus to.
enum class RegistryField { None, Password, Code, Name, Access, Crm };

/// What the registry dialog holds when "Incluir no cadastro" is pressed.
struct UserEntry
{
    QString code;
    QString name;
    QString crm;
    int accessItem = -1; // list position, -1 none
    QString password;
    QString confirmation;
};

/// A refused save: the text number of the message and the field that gets the focus.
struct RegistryRefusal
{
    int text = 0;
    RegistryField focus = RegistryField::None;
};

/// The checks of a save, in their order: password of at least 6 characters (494), equal
/// confirmation (495), a code (598), a name (599), an administrator as the first user (561),
/// a registration number for report rights (511). nullopt when all pass.
std::optional<RegistryRefusal> checkUserEntry(const UserEntry &entry, bool registryUsersExist);

/// Outcome of a registry write.
enum class RegistryWrite { Done, NotFound, LastAdministrator, Failed };

/// Stores a user: appends a row for a new code, or edits the row of an existing one (code
/// kept as stored, registration number kept when crm is empty, password always set anew).
/// Refuses (LastAdministrator) to take RightAdmin from the only user who holds it. Creates
/// "Users.dbf" when it is missing. Failed: error names the table and the reason.
RegistryWrite saveUser(platform::dbase::Cursor &tbUsers, const UserEntry &entry,
                       QString *error = nullptr);

/// Removes the user of code: NotFound when there is none, LastAdministrator when it is the
/// only user holding RightAdmin.
RegistryWrite removeUser(platform::dbase::Cursor &tbUsers, const QString &code,
                         QString *error = nullptr);

/// The number of users holding RightAdmin, leaving out the user of exceptCode (case
/// ignored); the cursor's current row does not move.
int administratorCount(const platform::dbase::Cursor &tbUsers, const QString &exceptCode = {});

/// Whether login may be switched on without locking the administrators out: a user holding
/// RightAdmin is registered, or no user is and the installation has its first-run pair.
bool administratorCanLogIn(platform::dbase::Cursor &tbUsers);

/// The signature picture of a user: the name (trailing blanks dropped) with every character
/// other than a letter, a digit, a blank, "-" or "_" replaced by "_", followed by ".BMP", in
/// databaseDir; an existing file of that name in any letter case is returned as found.
/// nullopt for an empty name. The registry and the report printing both use it.
std::optional<QString> SignatureBitmapPath(const QString &databaseDir, const QString &userName);

/// The same in ConfigRecord.DatabaseDir.
std::optional<QString> SignatureBitmapPath(const QString &userName);

// --- session lock ------------------------------------------------------------------------

/// What the end of an exam does with ConfigRecord.LogoutTime.
struct LogoutPlan
{
    enum class Action { StartTimer, Never, LockNow } action = Action::LockNow;
    int intervalMs = 0; // for StartTimer
};

/// 1, 2, 3, 4: the timer with 10, 30, 60 or 120 minutes; 5: never; 0 and above 5: at once.
LogoutPlan logoutPlan(uint8_t logoutTime);

// --- texts -------------------------------------------------------------------------------

/// The fields of a UserRecord as Qt texts.
QString userCode(const UserRecord &user);
QString userName(const UserRecord &user);
QString userCrm(const UserRecord &user);

} // namespace shell
