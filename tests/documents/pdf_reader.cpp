/*
 * Runs poppler's command-line tools on a PDF and turns what they print into plain text, a page
 * count or words with their positions. Each query builds an argument list and goes through
 * run_tool, which reports a failed run to GoogleTest and hands back the tool's standard output.
 * The words that one call parses can then be passed to text_lines repeatedly, to rebuild the lines
 * of different pages or columns without running a tool again.
 */
#include "pdf_reader.hpp"

#include <gtest/gtest.h>

#include <QProcess>
#include <QRegularExpression>
#include <algorithm>
#include <map>

namespace quivane::testing_pdf {

namespace {

QString native(const std::filesystem::path& path) {
    return QString::fromStdString(path.string());
}

QString unescape(QString text) {
    text.replace(QStringLiteral("&lt;"), QStringLiteral("<"));
    text.replace(QStringLiteral("&gt;"), QStringLiteral(">"));
    text.replace(QStringLiteral("&quot;"), QStringLiteral("\""));
    text.replace(QStringLiteral("&apos;"), QStringLiteral("'"));
    // The ampersand comes last so that nothing is unescaped twice: "&amp;lt;" must end as "&lt;",
    // not as "<".
    text.replace(QStringLiteral("&amp;"), QStringLiteral("&"));
    return text;
}

}  // namespace

QString run_tool(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    // Waits at most 60 seconds. The EXPECT checks record a failure but don't return, so callers
    // still get whatever output there was, possibly none.
    const bool finished = process.waitForFinished(60000);
    EXPECT_TRUE(finished) << program.toStdString();
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit) << program.toStdString();
    EXPECT_EQ(process.exitCode(), 0)
        << program.toStdString() << ": " << process.readAllStandardError().toStdString();
    return QString::fromUtf8(process.readAllStandardOutput());
}

int page_count(const std::filesystem::path& pdf) {
    static const QRegularExpression pages(QStringLiteral("^Pages:\\s+(\\d+)$"),
                                          QRegularExpression::MultilineOption);
    // The multiline option lets ^ and $ match around a single line of the report; without such a
    // line the result is -1.
    const auto match = pages.match(info(pdf));
    return match.hasMatch() ? match.captured(1).toInt() : -1;
}

QString info(const std::filesystem::path& pdf) {
    return run_tool(QStringLiteral("pdfinfo"), {native(pdf)});
}

QString fonts(const std::filesystem::path& pdf) {
    return run_tool(QStringLiteral("pdffonts"), {native(pdf)});
}

QString layout_text(const std::filesystem::path& pdf, int page) {
    QStringList arguments{QStringLiteral("-layout")};
    // Page 3 becomes "-f 3 -l 3"; zero or a negative number adds no range.
    if (page > 0) {
        arguments << QStringLiteral("-f") << QString::number(page) << QStringLiteral("-l")
                  << QString::number(page);
    }
    // The final "-" sends the text to standard output, where run_tool collects it.
    arguments << native(pdf) << QStringLiteral("-");
    return run_tool(QStringLiteral("pdftotext"), arguments);
}

std::vector<Word> words(const std::filesystem::path& pdf) {
    // The first alternative has no groups and only marks where a page starts, so one pass in
    // document order meets each page before its words.
    static const QRegularExpression element(
        QStringLiteral("<page |<word xMin=\"([-\\d.]+)\" yMin=\"([-\\d.]+)\" "
                       "xMax=\"([-\\d.]+)\" yMax=\"([-\\d.]+)\">([^<]*)</word>"));
    const QString html = run_tool(QStringLiteral("pdftotext"),
                                  {QStringLiteral("-bbox"), native(pdf), QStringLiteral("-")});
    std::vector<Word> result;
    int page = 0;
    for (auto it = element.globalMatch(html); it.hasNext();) {
        const auto match = it.next();
        if (match.captured(0).startsWith(QStringLiteral("<page"))) {
            ++page;
            continue;
        }
        result.push_back(Word{page, match.captured(1).toDouble(), match.captured(2).toDouble(),
                              match.captured(3).toDouble(), match.captured(4).toDouble(),
                              unescape(match.captured(5))});
    }
    return result;
}

std::vector<QString> text_lines(const std::vector<Word>& words, int page, double x_from,
                                double x_to) {
    std::map<long, std::vector<const Word*>> by_line;
    for (const Word& word : words) {
        if (word.page == page && word.x_min >= x_from && word.x_min < x_to) {
            // Keys are tenths of a point, rounded: tops of 71.96 and 72.04 both give 720 and share
            // a line, while 72.06 gives 721 and starts another. The map's ascending keys put the
            // lines in order from the top. The pointers refer into `words`, which stays unchanged
            // here.
            by_line[std::lround(word.y_min * 10)].push_back(&word);
        }
    }
    std::vector<QString> lines;
    for (auto& [y, line] : by_line) {
        std::sort(line.begin(), line.end(),
                  [](const Word* a, const Word* b) { return a->x_min < b->x_min; });
        QStringList texts;
        for (const Word* word : line) {
            texts << word->text;
        }
        lines.push_back(texts.join(u' '));
    }
    return lines;
}

}  // namespace quivane::testing_pdf
