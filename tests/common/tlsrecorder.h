#pragma once
// A tiny HTTPS server that records each raw request and answers with a canned reply. Used
// where the exact bytes on the wire matter (header order), which the emulator cannot show.
#include <QByteArray>
#include <QList>
#include <QObject>
#include <QSslCertificate>
#include <QSslKey>
#include <QString>

class QSslServer;

namespace nuvexa::test {

class TlsRecorder : public QObject {
    Q_OBJECT
public:
    struct Request {
        QByteArray method;
        QByteArray target;  // path and query as sent
        QList<QPair<QByteArray, QByteArray>> headers;  // in wire order
        QByteArray body;
    };

    explicit TlsRecorder(QObject *parent = nullptr);
    bool listen();
    quint16 port() const;
    QString baseUrl() const;  // https://127.0.0.1:PORT/
    QString caFile() const;  // the self-signed certificate to trust

    // The next replies: a full raw HTTP response (status line, headers, body).
    void setReply(const QByteArray &raw) { m_reply = raw; }
    static QByteArray response(int status, const QByteArray &body, const QByteArray &contentType = "application/json");

    QList<Request> requests() const { return m_requests; }

private:
    QSslServer *m_server;
    QByteArray m_reply;
    QList<Request> m_requests;
    QString m_dir;
    QSslCertificate m_cert;
    QSslKey m_key;
};

}  // namespace nuvexa::test
