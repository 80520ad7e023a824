#pragma once

#include <QByteArray>
#include <QString>

namespace quivane::layout {

// Gives a finished PDF an /Author in its document information through a standard incremental
// update: a new version of the information dictionary, one cross-reference entry and a trailer
// that points back to the previous one. Throws std::runtime_error when the file does not end
// with a classic cross-reference table and trailer.
void append_author(QByteArray& pdf, const QString& author);

}  // namespace quivane::layout
