/*
 * Checks the layout engine at two levels: its small markup language alone, then whole documents
 * rendered to PDF. The markup tests run detail::plain_text over tables of accepted and refused
 * strings. The Render tests give blocks to render_pdf, write the bytes into a temporary folder and
 * read the file back through testing_pdf. Fonts must be registered before a style names one, so
 * the fixture does that first.
 */
#include "documents/page_layout.hpp"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <stdexcept>

#include "documents/pdf_export.hpp"
#include "documents/pdf_info.hpp"
#include "documents/text_block.hpp"
#include "pdf_reader.hpp"

namespace quivane::layout {
namespace {

struct MarkupCase {
    const char* markup;
    const char16_t* text;
};

void PrintTo(const MarkupCase& c, std::ostream* out) {
    *out << '"' << c.markup << '"';
}

class Markup : public ::testing::TestWithParam<MarkupCase> {};

TEST_P(Markup, StandsForItsText) {
    EXPECT_EQ(detail::plain_text(QString::fromUtf8(GetParam().markup)),
              QString::fromUtf16(GetParam().text));
}

// Entities are decoded in one pass: "&amp;lt;" gives the text "&lt;", which is not decoded again.
// The three spellings of br each become U+2028, even at the end of the text.
INSTANTIATE_TEST_SUITE_P(
    Cases, Markup,
    ::testing::Values(MarkupCase{"", u""}, MarkupCase{"été", u"été"},
                      MarkupCase{"a&amp;b&lt;c&gt;", u"a&b<c>"}, MarkupCase{"&quot;&apos;", u"\"'"},
                      MarkupCase{"&amp;lt;", u"&lt;"},
                      MarkupCase{"un<br/>deux<br />trois<br>", u"un\u2028deux\u2028trois\u2028"}));

class BadMarkup : public ::testing::TestWithParam<const char*> {};

TEST_P(BadMarkup, IsRefused) {
    EXPECT_THROW(detail::plain_text(QString::fromUtf8(GetParam())), std::invalid_argument);
}

// In turn: a bare ampersand, an entity outside the five accepted above, a tag other than br, a br
// left open, and a bare less-than sign.
INSTANTIATE_TEST_SUITE_P(Cases, BadMarkup,
                         ::testing::Values("a & b", "&nbsp;", "<b>gras</b>", "a <br", "a < b"));

class Render : public ::testing::Test {
  protected:
    void SetUp() override { quivane::detail::register_pdf_fonts(); }

    // Each call overwrites the same rendu.pdf, so a path kept from an earlier call shows the
    // latest document. The QFile closes as the function returns, before the caller reads the path.
    std::filesystem::path write(const std::vector<Block>& blocks) {
        const QString file = dir_.filePath(QStringLiteral("rendu.pdf"));
        QFile out(file);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(render_pdf(setup_, blocks, nullptr));
        return file.toStdString();
    }

    int pages(const std::vector<Block>& blocks) { return testing_pdf::page_count(write(blocks)); }

    StyleRef style(double leading) const {
        ParagraphStyle s = body_text_style();
        s.font_name = QStringLiteral("QuivaneSans");
        s.leading = leading;
        return std::make_shared<const ParagraphStyle>(s);
    }

    DocumentSetup setup_ = [] {
        DocumentSetup setup;
        setup.margins = {mm(16), mm(16), mm(18), mm(18)};
        setup.title = QStringLiteral("Essai");
        setup.author = QStringLiteral("Auteur é");
        return setup;
    }();
    QTemporaryDir dir_;
};

TEST_F(Render, BreaksAndSpacesAtThePageTopMakeNoEmptyPage) {
    // 500 mm is more than a page offers, but at the page top a break would gain no room, so none
    // is made.
    EXPECT_EQ(pages({ConditionalPageBreak{mm(500)}, Spacer{mm(100)},
                     Paragraph{QStringLiteral("texte"), style(12)}}),
              1);
    // Once text stands on the page the break does act: 300 mm exceeds the 261 mm frame, so the
    // second paragraph moves to page 2.
    EXPECT_EQ(pages({Paragraph{QStringLiteral("texte"), style(12)}, ConditionalPageBreak{mm(300)},
                     Paragraph{QStringLiteral("suite"), style(12)}}),
              2);
}

TEST_F(Render, TitleAndAuthorInTheDocumentInformation) {
    const auto file = write({Paragraph{QStringLiteral("texte"), style(12)}});
    const QString information = testing_pdf::info(file);
    EXPECT_TRUE(information.contains(QStringLiteral("Title:           Essai\n")));
    EXPECT_TRUE(information.contains(QStringLiteral("Author:          Auteur é\n")))
        << information.toStdString();
    testing_pdf::run_tool(QStringLiteral("qpdf"),
                          {QStringLiteral("--check"), QString::fromStdString(file)});
}

TEST_F(Render, ParagraphFlowsOverPages) {
    QString markup;
    for (int i = 0; i < 100; ++i) {
        markup += QStringLiteral("ligne<br/>");
    }
    // 100 lines of 20 pt in a frame of 261 mm (740 pt): 37 lines a page.
    EXPECT_EQ(pages({Paragraph{markup, style(20)}}), 3);
}

TEST_F(Render, LineTallerThanAPageIsAnErrorNotALoop) {
    Table table;
    auto table_style = std::make_shared<TableStyle>();
    table_style->column_widths = {mm(100)};
    table.style = table_style;
    table.rows = {{Paragraph{QStringLiteral("haut"), style(mm(300))}}};
    // A 300 mm line cannot fit a 261 mm frame, and a fresh page has no more room, so both a table
    // cell and a bare paragraph must throw.
    EXPECT_THROW(pages({table}), std::runtime_error);
    EXPECT_THROW(pages({Paragraph{QStringLiteral("haut"), style(mm(300))}}), std::runtime_error);
}

TEST_F(Render, BadMarkupEndsTheRendering) {
    EXPECT_THROW(render_pdf(setup_, {Paragraph{QStringLiteral("<i>x</i>"), style(12)}}, nullptr),
                 std::invalid_argument);
}

TEST(AppendAuthor, RefusesWhatIsNotAFinishedPdf) {
    QByteArray garbage = "%PDF-1.4\nnothing here\n";
    EXPECT_THROW(append_author(garbage, QStringLiteral("Quivane")), std::runtime_error);
}

}  // namespace
}  // namespace quivane::layout
