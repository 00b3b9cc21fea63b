#pragma once
// Lets a model ask the user for a local folder without knowing about widgets: the GUI passes
// a file-dialog implementation, tests a fake.
#include <QString>
#include <functional>

namespace nuvexa {

class FolderChooser {
public:
    virtual ~FolderChooser() = default;
    // Asks without waiting, showing `startIn` first: `chosen` runs later with the chosen
    // folder's absolute path. When the user cancels, it never runs. The asker guards its own
    // lifetime inside `chosen`.
    virtual void chooseFolder(const QString &startIn, std::function<void(const QString &folder)> chosen) = 0;
};

}  // namespace nuvexa
