/*
 * Serves HTTPS on the loopback address under a self-signed certificate, stores each request once
 * it is complete, and answers it with the reply set at that moment. The constructor prepares the
 * certificate and the connection handlers; listen() must succeed before port() and baseUrl() name
 * a usable address. The handlers run from the event loop, so a test has to keep it turning for
 * requests to be recorded.
 */
#include "tlsrecorder.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSslServer>
#include <QSslSocket>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace nuvexa::test {

TlsRecorder::TlsRecorder(QObject *parent) : QObject(parent), m_server(new QSslServer(this))
{
    // Static, so later recorders in the same process find the certificate already made and share
    // it; the folder goes at process exit.
    static QTemporaryDir dir;
    m_dir = dir.path();
    const QString crt = m_dir + QStringLiteral("/rec.crt"), key = m_dir + QStringLiteral("/rec.key");
    if (!QFile::exists(crt)) {
        QProcess::execute(
            QStringLiteral("openssl"),
            {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("ec"),
             QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
             QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"),
             QStringLiteral("-addext"), QStringLiteral("subjectAltName=IP:127.0.0.1,DNS:localhost"),
             QStringLiteral("-keyout"), key, QStringLiteral("-out"), crt});
    }
    QFile c(crt), k(key);
    if (c.open(QIODevice::ReadOnly))
        m_cert = QSslCertificate(c.readAll());
    if (k.open(QIODevice::ReadOnly))
        m_key = QSslKey(k.readAll(), QSsl::Ec);
    QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
    conf.setLocalCertificate(m_cert);
    conf.setPrivateKey(m_key);
    conf.setPeerVerifyMode(QSslSocket::VerifyNone);
    m_server->setSslConfiguration(conf);
    m_reply = response(200, R"({"code":200,"msg":"ok"})");

    connect(m_server, &QTcpServer::pendingConnectionAvailable, this, [this] {
        while (auto *sock = qobject_cast<QSslSocket *>(m_server->nextPendingConnection())) {
            // A request may arrive in several pieces; this buffer lives with the connection and
            // gathers them.
            auto buf = std::make_shared<QByteArray>();
            connect(sock, &QIODevice::readyRead, sock, [this, sock, buf] {
                buf->append(sock->readAll());
                const int end = int(buf->indexOf("\r\n\r\n"));
                if (end < 0)
                    return;
                Request r;
                // Splitting at '\n' leaves a '\r' on each line, which trimmed() takes off.
                const QList<QByteArray> lines = buf->left(end).split('\n');
                const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
                r.method = first.value(0);
                r.target = first.value(1);
                qsizetype length = 0;
                for (int i = 1; i < lines.size(); ++i) {
                    const QByteArray line = lines[i].trimmed();
                    const int colon = int(line.indexOf(':'));
                    if (colon <= 0)
                        continue;
                    const QByteArray name = line.left(colon), value = line.mid(colon + 1).trimmed();
                    r.headers.append({name, value});
                    if (name.compare("content-length", Qt::CaseInsensitive) == 0)
                        length = value.toLongLong();
                }
                // The 4 is the blank line's "\r\n\r\n": with end at 120 and a length of 13,
                // parsing starts over on each arrival until 137 bytes are there.
                if (buf->size() < end + 4 + length)
                    return;
                r.body = buf->mid(end + 4, length);
                buf->clear();
                m_requests.append(r);
                sock->write(m_reply);
                sock->flush();
                // Closes only after the pending reply is written, so a raw reply announcing more
                // bytes than it holds reaches the client cut short.
                sock->disconnectFromHost();
            });
            connect(sock, &QAbstractSocket::disconnected, sock, &QObject::deleteLater);
        }
    });
}

// Port 0 lets the system pick a free port, so parallel tests don't collide.
bool TlsRecorder::listen() { return m_server->listen(QHostAddress::LocalHost, 0); }
quint16 TlsRecorder::port() const { return m_server->serverPort(); }
QString TlsRecorder::baseUrl() const { return QStringLiteral("https://127.0.0.1:%1/").arg(port()); }
QString TlsRecorder::caFile() const { return m_dir + QStringLiteral("/rec.crt"); }

QByteArray TlsRecorder::response(int status, const QByteArray &body, const QByteArray &contentType)
{
    QByteArray r = "HTTP/1.1 " + QByteArray::number(status) + " X\r\n";
    // An empty contentType leaves the header out, as for a 204 without a body.
    if (!contentType.isEmpty())
        r += "Content-Type: " + contentType + "\r\n";
    r += "Content-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    return r;
}

}  // namespace nuvexa::test
