#pragma once
#include <QStringList>
#include <optional>

namespace nuvexa {

// Lets the user choose local files and folders (several at once, hidden files shown, no new
// folders). The GUI passes a file dialog; tests pass a fake.
class UploadItemChooser {
public:
    virtual ~UploadItemChooser() = default;
    // The chosen absolute paths, or nullopt when the user cancelled.
    virtual std::optional<QStringList> chooseItems() = 0;
};

}  // namespace nuvexa
