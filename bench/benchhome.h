#pragma once
// A benchmark's private home, so that the settings, data and secrets it writes touch no real
// user's.
#include "core/app/secretstore.h"
#include "core/app/settings.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QTemporaryDir>
#include <QtGlobal>

#include <memory>

namespace nuvexa::bench {

// Before the application object: HOME and the XDG folders inside `home`, secrets kept in
// memory, and the offscreen platform unless another one is asked for.
inline void usePrivateHome(const QTemporaryDir &home)
{
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + "/config").toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + "/data").toUtf8());
    qputenv("NUVEXA_SECRET_STORE", "memory");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

// After the application object: its name, and the secrets in memory.
inline void nameAndSecrets()
{
    QCoreApplication::setApplicationName(QStringLiteral("nuvexa-bench"));
    Settings::instance().setSecretStore(std::make_shared<MemorySecretStore>());
}

}  // namespace nuvexa::bench
