#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace utils {

// ---- hex and MAC text ---------------------------------------------------------------

// Reads hex digits (either case) in pairs into bytes, high nibble first. A non-hex
// character after a single digit ends that byte early; other non-hex characters are
// skipped; a trailing single digit still makes a byte. Stops at the terminating NUL and
// writes at most `capacity` bytes: a longer text is cut there and *truncated (when given)
// is set. Returns the number of bytes written.
int strtohexcmd(const char* text, unsigned char* out, std::size_t capacity,
                bool* truncated = nullptr);
template <std::size_t N>
int strtohexcmd(const char* text, unsigned char (&out)[N], bool* truncated = nullptr) {
  return strtohexcmd(text, out, N, truncated);
}

// Two upper-case hex digits per byte, the separator (when not 0) between bytes.
std::string hexcmdtostr(const unsigned char* bytes, int length, char separator);

// Upper-case hex pairs joined by ':'.
std::string hexmactostr(const char* bytes, int length);

// MAC text to bytes: one byte per group of two hex digits and one separator character
// of any kind. Stops at the terminating NUL, at a group without two hex digits, or when
// `capacity` bytes are written (then *truncated is set when more groups follow).
int strtohexmac(const char* text, char* out, std::size_t capacity, bool* truncated = nullptr);
template <std::size_t N>
int strtohexmac(const char* text, char (&out)[N], bool* truncated = nullptr) {
  return strtohexmac(text, out, N, truncated);
}

// ---- time ---------------------------------------------------------------------------

// Local time now, "%Y-%m-%d %H:%M:%S".
std::string nowtostr();
// t (seconds since the epoch) as local time, "%Y-%m-%d %H:%M:%S".
std::string timetostr(const long long& t);
// Today's local date, "%Y-%m-%d".
std::string todaytostr();

// ---- directories and files ----------------------------------------------------------

// True when the path is a directory; otherwise creates that one directory (no
// parents), open to its owner only. A symbolic link there is refused (errno ELOOP),
// never followed.
bool createDir(const char* path);
// True when no component of the relative path is a symbolic link and the whole
// of it is a directory (errno says why not).
bool isPlainDirPath(const std::string& path);
// Opens a file for writing without following a symbolic link at its last
// component; anything but a regular file of one link is refused. The file is
// created with mode when missing, emptied unless append; a file of this user's own
// gets mode whatever it had. -1 with errno on failure.
int openForWrite(const std::string& path, bool append, unsigned mode);
// The same for the name inside the open folder dirfd (AT_FDCWD: the working folder).
int openForWriteAt(int dirfd, const std::string& name, bool append, unsigned mode);
// Creates an exclusive temporary file beside path (same folder) with mode; its
// name goes to tmp. -1 with errno on failure, also when something other than a
// file or a link is at path (a device or a folder is never replaced).
int createTempBeside(const std::string& path, std::string& tmp, unsigned mode);
// Writes data to a temporary beside path and renames it over path once it is
// complete and synced: a failure leaves the old file byte for byte.
bool replaceFile(const std::string& path, const std::string& data, unsigned mode, std::string& error);
// The same with a copy of the regular file source.
bool copyFile(const std::string& source, const std::string& target, unsigned mode, std::string& error);
// Empties a directory depth first and, with removeSelf, removes it too. Symbolic links
// are removed as links, never followed. Keeps going after a failure (each failure is
// printed to standard output); returns false when anything could not be removed.
bool removeDir(const char* path, bool removeSelf);
// Removes the entry name of the open folder dirfd: a file or a link itself, a folder
// with everything in it (label names it in failure messages). True when nothing is
// there any more.
bool removeAt(int dirfd, const std::string& name, const std::string& label);
// Empties the open folder dirfd as removeDir does; the descriptor stays open.
bool emptyDirAt(int dirfd, const std::string& label);

// A folder of this user's own, held open. Names reached through path() resolve inside
// it, whatever is renamed or planted on the way to it after it was opened; so files
// made there as root cannot be redirected by whoever can write the folders above.
class OwnDir {
public:
  OwnDir() = default;
  ~OwnDir();
  OwnDir(OwnDir&& other) noexcept;
  OwnDir& operator=(OwnDir&& other) noexcept;
  OwnDir(const OwnDir&) = delete;
  OwnDir& operator=(const OwnDir&) = delete;

  // Opens the folder name inside the open folder parentFd (AT_FDCWD: the working
  // folder; a name with '/' is taken as one path and may pass through links), making it
  // when missing. Refused, with the reason in error (Chinese, naming label): a link, not
  // a folder, a folder of another user. The folder gets mode (0700: its owner only).
  bool open(int parentFd, const std::string& name, unsigned mode, const std::string& label,
            std::string& error);
  bool isOpen() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  // "/proc/self/fd/<n>/<name>" (the folder itself for an empty name): valid in this
  // process, and in a child that inherits the descriptor.
  std::string path(const std::string& name = std::string()) const;
  void close();

private:
  int fd_ = -1;
};
bool existFile(const char* path);

// ---- who else can change a file -----------------------------------------------------

// What a path is looked at for (untrustedReason).
enum class Trust {
  // A program this process runs: links are followed, and what they lead to is a plain
  // file of root's or this user's that group and others cannot write.
  Program,
  // A folder programs are taken from (tshark's, which runs its dumpcap from there, or
  // Qt's plugins): a folder of root's or this user's that group and others cannot write,
  // sticky or not.
  Folder,
  // A settings file this process reads and writes: no link (Qt writes through one), a
  // plain file of this user's own that group and others cannot write. It may be missing,
  // and so may folders above it (we would make them), but not where another user
  // could make them first.
  Settings,
};

// Why a user other than root and this process's user could change what the absolute
// path names, for the use given: empty when nobody else can. Every folder on the way,
// and on the way a link leads (the links themselves too), belongs to root or this user
// and group and others cannot write it; a sticky folder that others can write (/tmp) is
// passed only towards an entry of root's or this user's, which others can then neither
// rename nor replace. Otherwise a Chinese reason that names the file or folder at fault
// and what is wrong with it, e.g. "/home/eve/bin 可被组或其他用户写入 (权限 0777)".
// resolved (when given) gets the path with every link followed.
std::string untrustedReason(const std::string& path, Trust use, std::string* resolved = nullptr);

// untrustedReason(path, Trust::Settings) is empty.
bool isOwnPath(const std::string& path);

// ---- the general text kit -----------------------------------------------------------

char* strtrimr(char* text);
char* strtriml(char* text);
char* strtrim(char* text);
void ltrim(std::string& text, char c);
void rtrim(std::string& text, char c);
void trim(std::string& text, char c);
bool isillformat(char c);

int strtoint(const char* text, int n);
unsigned int strtohex(const char* text, int n);
char digittochar(unsigned char v);

// Allocates (new[]) a zeroed buffer of strlen(text) + 1 bytes into out and returns the
// byte count. "...H": hex pairs; "...B": BCD digits from the right; else a decimal number
// in 1, 2 or 4 bytes, most significant first. The caller frees out with delete[].
int strtocmd(const char* text, unsigned char*& out);

int asc_to_bcd(char* out, const char* digits);
int asc_to_bcd_right(char* out, const char* digits, int n);
int asc_to_bcd_left(char* out, const char* digits, int n);
void hextobcd(unsigned char* buf, unsigned char n);
void bcdtohex(unsigned char* buf, unsigned char n);
void InvertUint8(unsigned char* out, unsigned char* in);
void InvertUint16(unsigned short* out, unsigned short* in);

bool isHexDigtal(char c);
bool isTerminator(char c);
bool isCharactor(char c);
bool isHexDigit(const char* text);
bool isBCD(const char* text);
bool isDecimal(const char* text, bool& hasPoint);
bool isInteger(const char* text);

std::string addHexPrefix(const std::string& text, char mark);
int hextostr(char* out, const unsigned char* in, int n);

std::vector<std::string> Split(const std::string& text, const std::string& delimiters);
std::vector<std::string> Split(const char* text, const char* delimiters);

}  // namespace utils
