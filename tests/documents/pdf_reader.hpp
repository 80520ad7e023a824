#pragma once

// Reads a written PDF back through poppler's command-line tools, as a reader of the file would.

#include <QString>
#include <QStringList>
#include <filesystem>
#include <vector>

namespace quivane::testing_pdf {

// PDF points, measured from the top-left corner of the page, as pdftotext reports them.
struct Word {
    int page = 0;
    double x_min = 0;
    double y_min = 0;
    double x_max = 0;
    double y_max = 0;
    QString text;
};

// Standard output of a tool; fails the current test when the tool does not end well.
QString run_tool(const QString& program, const QStringList& arguments);

int page_count(const std::filesystem::path& pdf);
QString info(const std::filesystem::path& pdf);   // pdfinfo
QString fonts(const std::filesystem::path& pdf);  // pdffonts
// pdftotext -layout of one page (from 1), or of the whole file for page 0.
QString layout_text(const std::filesystem::path& pdf, int page = 0);
std::vector<Word> words(const std::filesystem::path& pdf);

// The lines of text on `page` made of the words that start in [x_from, x_to), top to bottom,
// each one's words left to right, joined by single spaces.
std::vector<QString> text_lines(const std::vector<Word>& words, int page, double x_from,
                                double x_to);

}  // namespace quivane::testing_pdf
