#pragma once
// Lets a model ask the user for a local folder without knowing about widgets: the GUI passes
// a file-dialog implementation, tests a fake.
#include <QString>
#include <optional>

namespace nuvexa {

class FolderChooser {
public:
    virtual ~FolderChooser() = default;
    // Runs modally; the chosen folder's absolute path, or nullopt when the user cancelled.
    virtual std::optional<QString> chooseFolder() = 0;
};

}  // namespace nuvexa
