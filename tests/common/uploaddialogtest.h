#pragma once
// The fixture of the upload dialogs' tests: the emulator's demo account signed in, a local store
// holding its user, a folder for local files, the upload model and a shown host window.
#include "emulatorfixture.h"
#include "tempdir.h"

#include "core/store/persistencecontroller.h"
#include "core/uploads/uploadmodel.h"
#include "gui/upload/popupupload.h"
#include "gui/upload/uploaddialogbase.h"
#include "gui/upload/uploadfilepopup.h"
#include "gui/upload/uploaditempicker.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QObject>
#include <QTemporaryDir>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <memory>

namespace nuvexa::test {

// Hands over canned paths as if the user had picked them (or cancels with an empty list).
class FakePicker : public gui::UploadItemPicker {
public:
    QStringList paths;
    int picks = 0;
    void pick(QWidget *, std::function<void(const QStringList &)> chosen) override
    {
        ++picks;
        if (paths.isEmpty())
            return;  // cancelled
        chosen(paths);
    }
};

class UploadDialogTest : public QObject {
protected:
    std::unique_ptr<EmulatorFixture> m_emu;
    std::unique_ptr<PersistenceController> m_store;
    std::unique_ptr<TempDir> m_dir;  // holds names that are not valid UTF-8
    std::unique_ptr<UploadModel> m_model;
    std::unique_ptr<QWidget> m_host;

    QString local(const QString &rel) const { return m_dir->path() + QLatin1Char('/') + rel; }
    // False when the file could not be written.
    bool makeFile(const QString &rel, const QByteArray &data = QByteArray(1000, 'x'))
    {
        QDir().mkpath(QFileInfo(local(rel)).absolutePath());
        QFile f(local(rel));
        return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
    }

    // For each test's init(): false when the emulator or the store could not be set up.
    bool startFixture()
    {
        m_emu = std::make_unique<EmulatorFixture>();
        if (!m_emu->ok())
            return false;
        m_emu->signIn();
        m_store = std::make_unique<PersistenceController>(true);
        if (!m_store->insertUser({0, EmulatorFixture::demoEmail(), QString(), QUuid::createUuid()}))
            return false;
        m_dir = std::make_unique<TempDir>();
        m_model = std::make_unique<UploadModel>();
        m_host = std::make_unique<QWidget>();
        m_host->resize(1200, 900);
        m_host->show();
        return true;
    }
    // The upload page's dialog or the file table's, over the host, whose choose button picks `paths`.
    gui::UploadDialogBase *makeDialog(bool filePopup, const QStringList &paths)
    {
        gui::UploadDialogBase *dlg = nullptr;
        if (filePopup)
            dlg = new gui::UploadFilePopup(m_model.get(), nullptr, QStringLiteral("Documents"), {}, m_host.get(),
                                           m_store.get());
        else
            dlg = new gui::PopupUpload(m_model.get(), {}, m_host.get(), m_store.get());
        auto *picker = new FakePicker;
        picker->setParent(dlg);
        picker->paths = paths;
        dlg->setPicker(picker);
        return dlg;
    }

    // For each test's cleanup().
    void stopFixture()
    {
        m_host.reset();
        m_model.reset();
        m_emu.reset();
    }
};

}  // namespace nuvexa::test
