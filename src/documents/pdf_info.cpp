/*
 * Adds an author to a PDF without rewriting it: append_author only appends bytes, so the offsets
 * in the existing cross-reference table stay valid. It reads the last trailer, follows startxref
 * to that table, finds the information dictionary through it and appends a copy with /Author,
 * followed by a table and trailer of its own. The structural checks all run before the first byte
 * is added, so a failed one leaves the buffer unchanged.
 */
#include "documents/pdf_info.hpp"

#include <QRegularExpression>
#include <stdexcept>

namespace quivane::layout {

namespace {

[[noreturn]] void unexpected(const char* what) {
    throw std::runtime_error(std::string("Structure PDF inattendue : ") + what);
}

qint64 number_after(const QByteArray& pdf, const char* keyword, qsizetype from) {
    static const QRegularExpression number(QStringLiteral("^\\s*(\\d+)"));
    const qsizetype at = pdf.indexOf(keyword, from);
    if (at < 0) {
        unexpected(keyword);
    }
    const QString tail = QString::fromLatin1(pdf.mid(at + qstrlen(keyword), 32));
    const QRegularExpressionMatch match = number.match(tail);
    if (!match.hasMatch()) {
        unexpected(keyword);
    }
    return match.captured(1).toLongLong();
}

// The byte offset of object `number` in the cross-reference table at `xref`.
qint64 object_offset(const QByteArray& pdf, qint64 xref, qint64 number) {
    static const QRegularExpression subsection(QStringLiteral("^\\s*(\\d+) (\\d+)\\s*?\\r?\\n"));
    if (!pdf.mid(xref, 4).startsWith("xref")) {
        unexpected("xref");
    }
    qsizetype at = xref + 4;
    // The table is a run of subsections, each a line with first number and count, followed by
    // count entries of 20 bytes. For object 7 in the subsection "5 4" the entry starts 40 bytes
    // in, and its first 10 characters are the offset. Past the last subsection the pattern no
    // longer matches, which ends the search with an exception.
    while (true) {
        const QRegularExpressionMatch match =
            subsection.match(QString::fromLatin1(pdf.mid(at, 48)));
        if (!match.hasMatch()) {
            unexpected("objet Info");
        }
        const qint64 first = match.captured(1).toLongLong();
        const qint64 count = match.captured(2).toLongLong();
        at += match.capturedEnd(0);
        if (number >= first && number < first + count) {
            const qsizetype entry = at + (number - first) * 20;
            return pdf.mid(entry, 10).toLongLong();
        }
        at += count * 20;
    }
}

// Text string in UTF-16BE with its byte order mark, so any character survives.
QByteArray pdf_string(const QString& text) {
    QByteArray hex = "<FEFF";
    for (QChar c : text) {
        // Four hex digits per UTF-16 unit: é gives 00E9, and a character outside the basic plane
        // comes out as its surrogate pair.
        hex += QByteArray::number(c.unicode(), 16).rightJustified(4, '0').toUpper();
    }
    return hex + ">";
}

}  // namespace

void append_author(QByteArray& pdf, const QString& author) {
    const qsizetype startxref = pdf.lastIndexOf("startxref");
    const qsizetype trailer_at = pdf.lastIndexOf("trailer", startxref);
    if (startxref < 0 || trailer_at < 0) {
        unexpected("trailer");
    }
    const QString trailer = QString::fromLatin1(pdf.mid(trailer_at, startxref - trailer_at));
    static const QRegularExpression info_ref(QStringLiteral("/Info\\s+(\\d+)\\s+(\\d+)\\s+R"));
    static const QRegularExpression root_ref(QStringLiteral("/Root\\s+(\\d+\\s+\\d+\\s+R)"));
    static const QRegularExpression size_entry(QStringLiteral("/Size\\s+(\\d+)"));
    static const QRegularExpression id_entry(QStringLiteral("/ID\\s*\\[[^\\]]*\\]"));
    const auto info = info_ref.match(trailer);
    const auto root = root_ref.match(trailer);
    const auto size = size_entry.match(trailer);
    if (!info.hasMatch() || !root.hasMatch() || !size.hasMatch()) {
        unexpected("trailer");
    }
    const qint64 previous = number_after(pdf, "startxref", startxref);
    const qint64 number = info.captured(1).toLongLong();
    const QByteArray generation = info.captured(2).toLatin1();

    const qint64 old_info = object_offset(pdf, previous, number);
    const qsizetype open = pdf.indexOf("<<", old_info);
    const qsizetype end = pdf.indexOf("endobj", old_info);
    // A position of -1 would make lastIndexOf search from the end of the file, so an absent endobj
    // is handled apart. Requiring close to lie after open also rejects a dictionary that starts
    // beyond this object.
    const qsizetype close = end < 0 ? -1 : pdf.lastIndexOf(">>", end);
    if (open < 0 || close <= open) {
        unexpected("objet Info");
    }

    if (!pdf.endsWith('\n')) {
        pdf += '\n';
    }
    const qint64 object_at = pdf.size();
    pdf += QByteArray::number(number) + ' ' + generation + " obj\n";
    // The copy stops before the closing brackets so that /Author lands inside the same dictionary.
    pdf += pdf.mid(open, close - open);
    pdf += "/Author " + pdf_string(author) + "\n>>\nendobj\n";

    const qint64 xref_at = pdf.size();
    pdf += "xref\n" + QByteArray::number(number) + " 1\n";
    // 10 + 1 + 5 + 4 characters make the fixed 20-byte entry that object_offset also counts on.
    pdf += QByteArray::number(object_at).rightJustified(10, '0') + ' ' +
           generation.rightJustified(5, '0') + " n \n";
    pdf += "trailer\n<<\n/Size " + size.captured(1).toLatin1() + "\n/Root " +
           root.captured(1).toLatin1() + "\n/Info " + QByteArray::number(number) + ' ' +
           generation + " R\n";
    const auto id = id_entry.match(trailer);
    if (id.hasMatch()) {
        pdf += id.captured(0).toLatin1() + '\n';
    }
    pdf += "/Prev " + QByteArray::number(previous) + "\n>>\nstartxref\n" +
           QByteArray::number(xref_at) + "\n%%EOF\n";
}

}  // namespace quivane::layout
