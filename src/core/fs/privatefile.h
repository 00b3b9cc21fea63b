#pragma once
// The client's own files in its settings and data folders (the settings file, the history):
// made owner-only, and their mode set only through the opened file, so that a link or a folder
// planted at their path never has its mode changed.
#include <QString>

namespace nuvexa::fs {

enum class PrivateFile {
    Regular,  // a regular file of its own (made now when missing), owner-only where it could be set
    Linked,  // a link to a regular file: used through the link as it is, its target's mode untouched
    NotAFile,  // something else in its place (a folder, a dangling link, a FIFO, a device): left as
               // it is, and never opened
    Failed,  // it could not be made or looked at (the folder is missing or not writable)
};

// Makes `path` owner-only (0600), creating it empty when nothing is there, without following a
// link. Its folder must exist.
PrivateFile makePrivateFile(const QString &path);

}  // namespace nuvexa::fs
