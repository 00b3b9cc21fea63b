#pragma once
// Local file names made from names the service sends: one path component, confined to the
// chosen folder, never replacing anything that exists.
#include <QString>

namespace nuvexa::fs {

inline constexpr int kMaxNameBytes = 255;  // NAME_MAX of the common Linux file systems

// One safe path component: leading dots are dropped (no hidden file, no "." or ".."); then "/",
// "\", NUL, C0 and C1 control characters and the bidirectional overrides and isolates
// (U+202A-U+202E, U+2066-U+2069) become "_"; what is left empty becomes `fallback`; the result
// is at most 255 bytes of UTF-8, cut at a character boundary and keeping the extension where it
// fits.
QString sanitizeFileName(const QString &name, const QString &fallback = QStringLiteral("download"));

// "name.ext" -> {"name", ".ext"}; a leading dot is no extension (".bashrc"), nor a last dot.
struct NameParts {
    QString stem;
    QString ext;
};
NameParts splitExtension(const QString &name);

// The n-th free-name candidate with an extra suffix: n = 0 gives name+suffix, n >= 1 gives
// "stem (n).ext"+suffix; the stem is shortened so that the whole stays within `maxBytes` bytes.
// Empty where that leaves nothing of the stem.
QString candidateName(const QString &name, int n, const QString &suffix = {}, int maxBytes = kMaxNameBytes);

// `folder`/`name` when that path stays inside `folder` (after cleaning), else empty.
QString confinedPath(const QString &folder, const QString &name);

// Where the folder refuses a name (EINVAL: a memory stick's file system refuses * ? < > | " :
// and a trailing blank), and only there, the two below take the name in the form such file
// systems keep: those characters become "_" and trailing blanks and dots go. The first free
// candidate of that form is taken, never an existing file.
struct Created {
    QString path;  // empty on failure
    QString error;  // readable reason on failure
    int errorNumber = 0;  // the system's error number behind it, when the system refused
};

// Where a folder takes shorter names than most (143 bytes in an encrypted home) and refuses a
// candidate as too long only for its suffix or counter, the two below keep every candidate within
// the length of the name itself, shortening its stem: a name the folder takes is never refused for
// what was added to it. A name the folder refuses as it is fails (ENAMETOOLONG).

// Creates a new empty file for `name`+`suffix` in `folder` under the first candidate name
// that does not exist (exclusive create: an existing file is never opened or truncated).
// With `keptOpen`, the new file stays open for writing there instead of being closed. With
// `folderFd` (an open descriptor of `folder`), the file is made in that folder, whatever its path
// leads to by now; `folder` then only names the result.
Created createFreeFile(const QString &folder, const QString &name, const QString &suffix = {}, int *keptOpen = nullptr,
                       int folderFd = -1);

// Moves `source` to the first free candidate of `name` in `folder` without replacing
// anything (an atomic no-replace rename where the file system has it). With `folderFd` (an open
// descriptor of `folder`), `source` is the file of its name in that folder and stays there,
// whatever the path leads to by now.
Created renameToFreeName(const QString &source, const QString &folder, const QString &name, int folderFd = -1);

}  // namespace nuvexa::fs
