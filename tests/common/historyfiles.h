#pragma once
// History files as other builds and other programs leave them, written with SQLite itself.
#include <QString>
#include <QStringList>

namespace nuvexa::test {

// The statements the builds before the history carried a stamp made it with (its log mode
// included), word for word.
QStringList unstampedSchema();
// `unstampedSchema()` without the table named `table`.
QStringList unstampedSchemaWithout(const QString &table);
// A user with `email` (its rowid 1), a finished download "old.bin" and a finished upload
// "old-up.bin" of theirs.
QStringList oneRecordEach(const QString &email);
// `unstampedSchema()` and `oneRecordEach(email)`, and `fillers` finished downloads of nobody's
// after them (about 150 bytes each; their ids sort after every id the client makes): a history
// of some size.
QStringList largeHistory(const QString &email, int fillers);
// A history stamped `stamp` by a program the client does not know: the client's tables, the
// finished downloads with one more NOT NULL column, and a record in each table of `email`'s.
QStringList stampedByAnother(int stamp, const QString &email);
// Runs `statements` in order on the SQLite file at `path` (made when missing) and closes it:
// false when one fails.
bool writeHistory(const QString &path, const QStringList &statements);
// PRAGMA user_version of the file at `path`, read without writing; -1 when it cannot be read.
int historyStamp(const QString &path);

}  // namespace nuvexa::test
