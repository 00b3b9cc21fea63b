#pragma once
// "Show in folder": asks the desktop's file manager to show a file selected in its folder
// (the freedesktop D-Bus interface org.freedesktop.FileManager1, ShowItems), and opens the
// containing folder when no file manager answers. A missing file is reported, not opened, and
// so is a folder that nothing could open (no file manager, no D-Bus service).
#include <QString>
#include <functional>

namespace nuvexa::gui {

class ShowInFolder {
public:
    // The D-Bus call: the file's URI; `onFailed` runs when the call did not reach a file
    // manager. Tests put a double here; an empty function restores the real call.
    using ShowItemsCall = std::function<void(const QString &uri, std::function<void()> onFailed)>;
    static void setShowItemsCall(ShowItemsCall call);

    // False when the file does not exist (nothing is opened). `nothingOpened` runs later with
    // the file's folder when neither the file manager nor the desktop could show it.
    static bool reveal(const QString &filePath, std::function<void(const QString &folder)> nothingOpened = {});

private:
    static void realShowItems(const QString &uri, std::function<void()> onFailed);
};

}  // namespace nuvexa::gui
