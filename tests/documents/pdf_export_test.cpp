/*
 * Exports password entries to real PDF files in a temporary folder, then reads them back to check
 * what a person would see and what the file system holds. Page text, word positions, fonts and
 * document information come from the testing_pdf helpers, and positions are compared with the page
 * geometry set out as constants at the top. Other tests look at order, wrapping and page breaks,
 * or at permissions, links, flushes and leftovers after a failure. The last ones test two building
 * blocks directly: the escaping of values into layout markup, and the font registration.
 */
#include "documents/pdf_export.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDateTime>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <algorithm>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "../entry_maker.hpp"
#include "files/sync.hpp"
#include "pdf_reader.hpp"
#include "vault/user_error.hpp"

namespace quivane {
namespace {

using namespace testing_pdf;
using testing::entry;

constexpr double PAGE_HEIGHT = 842;  // points, as the writer rounds A4
// PDF lengths are in points, 72 to the inch of 25.4 mm, so mm(18) is about 51.02.
constexpr double mm(double value) {
    return value * 72.0 / 25.4;
}
constexpr double FRAME_TOP = mm(18);
// Positions are measured downwards from the top of the page, so the frame ends at 842 - 51.02,
// about 790.98, and a word with a larger y_min belongs to the footer.
constexpr double FRAME_BOTTOM = PAGE_HEIGHT - mm(18);
const QString FOOTER_NOTICE = QStringLiteral("CONFIDENTIEL - À conserver en lieu sûr");

// Lists only the folder itself, not its subfolders. Comparing the whole set, rather than looking
// for one name, also reveals a temporary file left beside the PDF.
std::set<std::string> names_in(const QString& folder) {
    std::set<std::string> names;
    for (const auto& item : std::filesystem::directory_iterator(folder.toStdString())) {
        names.insert(item.path().filename().string());
    }
    return names;
}

class PdfExport : public ::testing::Test {
  protected:
    // Only builds the name inside the temporary folder; nothing is created there until a test or
    // the export writes it.
    std::filesystem::path path(const char* name) const {
        return std::filesystem::path(dir_.path().toStdString()) / name;
    }

    std::filesystem::path export_pdf(const std::vector<Entry>& entries,
                                     const char* name = "liste.pdf") {
        const auto destination = path(name);
        export_entries_pdf(entries, destination);
        return destination;
    }

    QTemporaryDir dir_;
};

TEST_F(PdfExport, EmptyListGivesOnePageWithTitleConfidentialLineAndFooter) {
    // The document prints the time to the minute, and the minute may change during the export.
    // Taking the clock on both sides lets either one match: an export begun at 10:59:59 may print
    // 10:59 or 11:00.
    const QDateTime before = QDateTime::currentDateTime();
    const auto pdf = export_pdf({});
    const QDateTime after = QDateTime::currentDateTime();

    EXPECT_EQ(page_count(pdf), 1);
    const QString text = layout_text(pdf);
    EXPECT_TRUE(text.contains(QStringLiteral("Quivane")));
    EXPECT_TRUE(text.contains(FOOTER_NOTICE));
    EXPECT_TRUE(text.contains(QStringLiteral("Page 1")));
    // This label belongs to an entry's rows, so its absence shows that no entry block was printed
    // for the empty list.
    EXPECT_FALSE(text.contains(QStringLiteral("Identifiant")));

    static const QRegularExpression line(
        QStringLiteral("DOCUMENT CONFIDENTIEL - Export du (\\d\\d/\\d\\d/\\d{4} à \\d\\d:\\d\\d)"));
    const auto match = line.match(text);
    // Stops here without a match, since the captured date compared below would then be empty.
    ASSERT_TRUE(match.hasMatch()) << text.toStdString();
    const QString format = QStringLiteral("dd/MM/yyyy 'à' HH:mm");
    EXPECT_TRUE(match.captured(1) == before.toString(format) ||
                match.captured(1) == after.toString(format))
        << match.captured(1).toStdString();
}

TEST_F(PdfExport, DocumentInformationAndEmbeddedFonts) {
    const auto pdf = export_pdf({entry("Banque")});
    const QString information = info(pdf);
    EXPECT_TRUE(information.contains(
        QRegularExpression(QStringLiteral("^Title:\\s+Quivane - Copie confidentielle$"),
                           QRegularExpression::MultilineOption)))
        << information.toStdString();
    EXPECT_TRUE(information.contains(QRegularExpression(QStringLiteral("^Author:\\s+Quivane$"),
                                                        QRegularExpression::MultilineOption)))
        << information.toStdString();
    EXPECT_TRUE(information.contains(QStringLiteral("(A4)")));

    // Exactly the two Vera faces, both embedded.
    const QStringList lines = fonts(pdf).split(u'\n', Qt::SkipEmptyParts).mid(2);
    ASSERT_EQ(lines.size(), 2) << fonts(pdf).toStdString();
    QStringList names;
    for (const QString& font : lines) {
        const QStringList columns = font.simplified().split(u' ');
        names << columns.first();
        EXPECT_TRUE(
            font.contains(QRegularExpression(QStringLiteral("\\byes\\s+\\w+\\s+\\w+\\s+\\d+"))))
            << font.toStdString();
    }
    // Sorted so that the comparison does not depend on the order in which the fonts are listed.
    names.sort();
    EXPECT_EQ(names, (QStringList{QStringLiteral("BitstreamVeraSans-Bold"),
                                  QStringLiteral("BitstreamVeraSans-Roman")}));

    // The author comes in an incremental update that a strict reader accepts.
    run_tool(QStringLiteral("qpdf"), {QStringLiteral("--check"), QString::fromStdString(pdf)});
}

// The vault gives its entries in listing order; the document keeps exactly the order it is
// given, even one that is not folded order, and sorts nothing again.
TEST_F(PdfExport, EntriesInTheOrderGiven) {
    std::vector<Entry> entries{entry("Zeta"), entry("École"), entry("alpha")};
    const char* spellings[] = {"banque", "Banque", "BANQUE", "Banqúe"};
    // Odd turns insert at the front and even turns append, so the logins run 123, 121, down to
    // 101, then Zeta, École and alpha, then 100, 102, up to 122. Any sorting by service name would
    // bring the four spellings together and break this pattern.
    for (int i = 0; i < 24; ++i) {
        entries.insert(entries.begin() + (i % 2 ? 0 : static_cast<long>(entries.size())),
                       entry(spellings[i % 4], "compte-" + std::to_string(100 + i)));
    }
    // Read from the finished list rather than worked out again, so the expected order is exactly
    // the one passed to the export. The three other entries have no "compte-" login and are
    // checked by their service names.
    std::vector<std::string> expected_logins;
    for (const Entry& e : entries) {
        if (e.login.starts_with("compte-")) {
            expected_logins.push_back(e.login);
        }
    }
    // A copy, to show that the export leaves the caller's list as it was.
    const auto given = entries;
    const auto pdf = export_pdf(entries);
    EXPECT_EQ(entries, given);

    const QString text = layout_text(pdf);
    qsizetype previous = -1;
    for (const char* service : {"Zeta", "École", "alpha"}) {
        // Anchored to a whole line, so that a service name counts only where it stands alone and
        // not inside some other text.
        const auto match = QRegularExpression(QStringLiteral("^\\s*%1\\s*$").arg(service),
                                              QRegularExpression::MultilineOption)
                               .match(text);
        ASSERT_TRUE(match.hasMatch()) << service;
        EXPECT_GT(match.capturedStart(), previous) << service;
        previous = match.capturedStart();
    }
    std::vector<std::string> printed_logins;
    static const QRegularExpression login(QStringLiteral("compte-\\d+"));
    for (auto it = login.globalMatch(text); it.hasNext();) {
        printed_logins.push_back(it.next().captured(0).toStdString());
    }
    EXPECT_EQ(printed_logins, expected_logins);
    // Half of the "banque" entries were given before "Zeta", half after "alpha".
    EXPECT_LT(text.indexOf(QStringLiteral("compte-")), text.indexOf(QStringLiteral("Zeta")));
    EXPECT_GT(text.lastIndexOf(QStringLiteral("compte-")), text.indexOf(QStringLiteral("alpha")));
}

// The first entry has no expiry and the second has neither site nor note, so the two together
// cover filled rows, the placeholder and an empty value.
TEST_F(PdfExport, RowsShowValuesPlaceholderAndEmptyNote) {
    const auto pdf =
        export_pdf({entry("Mail", "moi@exemple.fr", "Tr3s-s3cret!", "https://mail.exemple.fr"),
                    entry("Zed", "z", "p", "", "31/12/2030")});
    const QString text = layout_text(pdf);
    for (const char* row :
         {"Identifiant\\s+moi@exemple\\.fr", "Mot de passe\\s+Tr3s-s3cret!",
          "Expiration\\s+N'expire jamais", "Site Web\\s+https://mail\\.exemple\\.fr",
          "Expiration\\s+31/12/2030", "^\\s*Note\\s*$"}) {
        EXPECT_TRUE(text.contains(
            QRegularExpression(QString::fromUtf8(row), QRegularExpression::MultilineOption)))
            << row << "\n"
            << text.toStdString();
    }
    // The placeholder stands only for the missing expiry: the entry dated 31/12/2030 must not show
    // it too.
    EXPECT_EQ(text.count(QStringLiteral("N'expire jamais")), 1);
}

TEST_F(PdfExport, NoteOfThreeLinesPrintsThreeLinesInItsCell) {
    const auto pdf = export_pdf(
        {entry("Banque", "l", "p", "", "", "Première ligne\nDeuxième\ntroisième & fin")});
    // Reads only the strip from 50 mm to 194 mm across page 1, which leaves the row labels out of
    // the rebuilt lines.
    const auto lines = text_lines(words(pdf), 1, mm(50), mm(194));
    const auto first = std::find(lines.begin(), lines.end(), QStringLiteral("Première ligne"));
    ASSERT_NE(first, lines.end());
    // Guards first[1] and first[2] below, which would otherwise read past the end of the list.
    ASSERT_GE(lines.end() - first, 3);
    EXPECT_EQ(first[1], QStringLiteral("Deuxième"));
    EXPECT_EQ(first[2], QStringLiteral("troisième & fin"));
}

TEST_F(PdfExport, MarkupCharactersPrintAsTyped) {
    // Mixes real tags with text that already looks escaped. Unescaped, the b tag would be refused
    // by the layout markup and "&amp;" would print as a single ampersand. The service name and the
    // password carry such characters too, so three different fields are covered.
    const std::string typed = "a&b <b>gras</b> &amp; &lt;br/&gt; \"q\" 'r'";
    const auto pdf = export_pdf({entry("R&D <labo>", typed, "<br/>&")});
    const QString text = layout_text(pdf);
    EXPECT_TRUE(text.contains(QString::fromStdString(typed))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("R&D <labo>")));
    EXPECT_TRUE(text.contains(QRegularExpression(QStringLiteral("Mot de passe\\s+<br/>&"))));
}

// A value breaks between any two characters: the short word stays on the first line, which the
// long run then fills, and the rest wraps inside the value column.
TEST_F(PdfExport, LongValueWrapsBetweenAnyCharactersInsideItsColumn) {
    // Three characters plus a run of 97 letters without a space: exactly 100, the length the
    // joining loop below stops at.
    std::string value = "ab ";
    for (int i = 0; i < 97; ++i) {
        value += static_cast<char>('A' + i % 26);
    }
    const auto pdf = export_pdf({entry("Banque", "l", value)});
    const auto all = words(pdf);
    // The left margin of 16 mm and the 34 mm to its right come before the value column; 194 mm is
    // the page width of 210 mm less the right margin.
    const double column_left = mm(16 + 34);
    const double column_right = mm(194);
    const auto lines = text_lines(all, 1, column_left, column_right);
    const auto first = std::find_if(lines.begin(), lines.end(), [](const QString& line) {
        return line.startsWith(QStringLiteral("ab "));
    });
    ASSERT_NE(first, lines.end());
    // More than 40 characters shows that the run began on the line of "ab" instead of moving whole
    // to the next one. The later check for fewer than 100 shows that it did wrap.
    EXPECT_GT(first->size(), 40) << first->toStdString();
    QString joined;
    for (auto line = first; line != lines.end() && joined.size() < 100; ++line) {
        // Joined without a separator, because the wrap falls inside the run and must neither add
        // nor lose a character.
        joined += *line;
    }
    EXPECT_EQ(joined.toStdString(), value);
    EXPECT_LT(first->size(), 100);
    for (const Word& word : all) {
        if (word.text.startsWith(QStringLiteral("ABCD")) || word.text.startsWith(u'V')) {
            // The text keeps 6 points of padding from both edges of the column; the extra 0.5
            // absorbs rounding in the reported positions.
            EXPECT_GE(word.x_min, column_left + 6 - 0.5) << word.text.toStdString();
            EXPECT_LE(word.x_max, column_right - 6 + 0.5) << word.text.toStdString();
        }
    }
}

TEST_F(PdfExport, EveryPageCarriesTheFooterAndItsNumber) {
    std::vector<Entry> entries;
    for (int i = 0; i < 25; ++i) {
        entries.push_back(entry("Service " + std::to_string(100 + i)));
    }
    const auto pdf = export_pdf(entries);
    const int pages = page_count(pdf);
    // At least three pages are needed so that the number is seen to change beyond the first page.
    ASSERT_GE(pages, 3);
    const auto all = words(pdf);
    // The footer's baseline lies 9 mm above the page's lower edge: 842 - 25.51, about 816.49
    // points from the top.
    const double baseline = PAGE_HEIGHT - mm(9);
    for (int page = 1; page <= pages; ++page) {
        const QString text = layout_text(pdf, page);
        EXPECT_TRUE(text.contains(FOOTER_NOTICE)) << page;
        EXPECT_TRUE(text.contains(QStringLiteral("Page %1").arg(page))) << page;

        std::vector<const Word*> footer;
        for (const Word& word : all) {
            if (word.page == page && word.y_min > FRAME_BOTTOM) {
                footer.push_back(&word);
            }
        }
        // With an empty list, minmax_element would return the end twice, and the lines below would
        // dereference it.
        ASSERT_FALSE(footer.empty()) << page;
        const auto [leftmost, rightmost] =
            std::minmax_element(footer.begin(), footer.end(),
                                [](const Word* a, const Word* b) { return a->x_min < b->x_min; });
        EXPECT_EQ((*leftmost)->text, QStringLiteral("CONFIDENTIEL"));
        EXPECT_NEAR((*leftmost)->x_min, mm(16), 0.5);
        // Compares the last word exactly, which the search for "Page 1" above cannot do, since
        // "Page 10" contains it as well.
        EXPECT_EQ((*rightmost)->text, QString::number(page));
        EXPECT_NEAR((*rightmost)->x_max, mm(194), 0.5);
        for (const Word* word : footer) {
            // The baseline must cross each word's box, with less than 3 points of the box below
            // it. This fixes the footer's height without needing the baseline itself from the
            // reader.
            EXPECT_LT(word->y_min, baseline);
            EXPECT_GT(word->y_max, baseline);
            EXPECT_LT(word->y_max - baseline, 3.0) << "baseline too high on page " << page;
        }
    }
}

// Entries of varying heights, so that many come near the foot of a page: none starts with less
// than 55 mm of room, and a new page is begun only when less than that remained.
TEST_F(PdfExport, EntryNeverStartsWithLessThan55mmOfRoom) {
    std::vector<Entry> entries;
    for (int i = 0; i < 40; ++i) {
        std::string note;
        // As 7 and 11 share no factor, the note lengths run through all the values from 0 to 10
        // before repeating: 0, 7, 3, 10, 6, 2 and so on.
        for (int line = 0; line < (i * 7) % 11; ++line) {
            note += "ligne " + std::to_string(line) + "\n";
        }
        entries.push_back(entry("Service " + std::to_string(100 + i), "l", "p", "", "", note));
    }
    const auto pdf = export_pdf(entries);
    const auto all = words(pdf);

    // The service name sits at most one padding and a little leading below its header's top.
    constexpr double name_below_header = 10;
    // About 790.98 - 155.91 = 635.07 points from the top, the lowest place where an entry may
    // start.
    constexpr double latest_start = FRAME_BOTTOM - mm(55);
    int breaks = 0;
    for (std::size_t i = 0; i + 1 < all.size(); ++i) {
        const Word& word = all[i];
        // The numbers run from 100 to 139, so "Service" followed by a word starting with 1 marks
        // the head of an entry.
        if (word.text != QStringLiteral("Service") || !all[i + 1].text.startsWith(u'1')) {
            continue;
        }
        EXPECT_LE(word.y_min - name_below_header, latest_start)
            << "Service " << all[i + 1].text.toStdString() << " on page " << word.page;
        // No word on the page stands more than a point higher. That point of tolerance keeps words
        // of the same line, whose boxes may differ slightly, from counting as above.
        const bool first_on_page = std::none_of(all.begin(), all.end(), [&](const Word& other) {
            return other.page == word.page && other.y_min < word.y_min - 1;
        });
        // Page 1 is left out because no page comes before it to measure.
        if (first_on_page && word.page > 1) {
            ++breaks;
            // The previous page's last row ends a padding below its text, then 5 mm of space.
            double tail = 0;
            for (const Word& other : all) {
                if (other.page == word.page - 1 && other.y_min < FRAME_BOTTOM) {
                    tail = std::max(tail, other.y_max);
                }
            }
            // Adds the 6 points of padding, the 5 mm of space (14.17 points) and 5 points of slack
            // to the lowest text. The sum passes 635.07 only if that text ends below about 609.9;
            // a page whose text stopped at 600 would fail as broken too early.
            EXPECT_GT(tail + 6 + mm(5) + 5, latest_start)
                << "page " << word.page << " began although room remained";
        }
    }
    // Without this, a document with hardly any page breaks would pass while testing next to
    // nothing.
    EXPECT_GE(breaks, 3);
}

TEST_F(PdfExport, NoteLongerThanAPageContinuesOnTheNextPage) {
    std::string note;
    for (int line = 0; line < 150; ++line) {
        // Numbers from 1000 to 1149 make each line unique, so a line lost, repeated or moved at a
        // page break shows up. The last one has no line feed, which would add an empty line.
        note += "ligne" + std::to_string(1000 + line) + (line < 149 ? "\n" : "");
    }
    const auto pdf = export_pdf({entry("Archives", "l", "p", "", "", note), entry("Zoo")});
    EXPECT_GE(page_count(pdf), 3);
    std::vector<QString> printed;
    for (const Word& word : words(pdf)) {
        if (word.text.startsWith(QStringLiteral("ligne"))) {
            printed.push_back(word.text);
        }
    }
    ASSERT_EQ(printed.size(), 150u);
    for (int line = 0; line < 150; ++line) {
        EXPECT_EQ(printed[static_cast<std::size_t>(line)],
                  QStringLiteral("ligne%1").arg(1000 + line));
    }
    // The entry after the long note must still be printed.
    EXPECT_TRUE(layout_text(pdf).contains(QStringLiteral("Zoo")));
}

TEST_F(PdfExport, FileIsReadableByItsOwnerOnly) {
    const auto fresh = export_pdf({entry("Banque")}, "nouveau.pdf");
    const auto existing = path("ancien.pdf");
    // The temporary stream closes at the end of the statement, so the old text is on file before
    // the permissions change. With 0644 set explicitly, a result of 0600 cannot come from the
    // file's earlier mode.
    std::ofstream(existing) << "ancien contenu, lisible par tous";
    std::filesystem::permissions(existing, std::filesystem::perms(0644));
    export_entries_pdf({entry("Banque")}, existing);

    for (const auto& file : {fresh, existing}) {
        struct stat status {};
        ASSERT_EQ(::stat(file.c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 0777, 0600u) << file;
        // Being a readable one-page PDF shows that the old text was replaced and not merely given
        // new permissions.
        EXPECT_EQ(page_count(file), 1);
    }
}

TEST_F(PdfExport, MissingParentFoldersAreCreatedTheOwnersAlone) {
    const auto destination = path("a") / "b" / "c" / "liste.pdf";
    // Under this mask an ordinary folder creation gives 0755, so finding 0700 below shows that the
    // export restricts the folders itself. The mask belongs to the whole process, hence the
    // restoring call after the export.
    const mode_t previous = ::umask(022);
    export_entries_pdf({entry("Banque")}, destination);
    ::umask(previous);
    EXPECT_TRUE(std::filesystem::is_regular_file(destination));
    EXPECT_EQ(page_count(destination), 1);
    for (const auto& folder : {path("a"), path("a") / "b", path("a") / "b" / "c"}) {
        EXPECT_EQ(std::filesystem::status(folder).permissions(), std::filesystem::perms::owner_all)
            << folder;
    }
}

TEST_F(PdfExport, FailuresReachTheCallerAndLeaveNoPartialFile) {
    // A regular file cannot serve as a parent folder, so the export has to fail before it can
    // place anything there.
    std::ofstream(path("fichier")) << "x";
    EXPECT_ANY_THROW(export_entries_pdf({entry("Banque")}, path("fichier") / "liste.pdf"));
    std::filesystem::create_directory(path("dossier"));
    try {
        // Here the parent is fine but the destination is itself a folder, which a file cannot
        // replace.
        export_entries_pdf({entry("Banque")}, path("dossier"));
        ADD_FAILURE() << "a folder was written over";
    } catch (const std::exception& error) {
        // The window's sentence for the system's refusal, not the system's English.
        EXPECT_EQ(explain_failure_in_french(error),
                  "Un dossier porte ce nom : choisis un autre nom de fichier.\n" +
                      path("dossier").string());
    }
    // Only what the test created remains after the two failures.
    EXPECT_EQ(names_in(dir_.path()), (std::set<std::string>{"dossier", "fichier"}));
}

// Only a power cut would show a missing flush: the PDF reaches the disk before its rename, and
// the folder's entry after it.
TEST_F(PdfExport, TheFileIsFlushedAndThenItsFolder) {
    // Has to exist before the export begins, so that the flushes made during it are recorded.
    const SyncRecorder flushes;
    const auto destination = export_pdf({entry("Banque")});
    EXPECT_TRUE(flushes.flushed(destination));
    EXPECT_TRUE(flushes.flushed(destination.parent_path()));
}

// A link at the chosen path is replaced by the PDF; the file it pointed to is not touched.
TEST_F(PdfExport, ALinkAtTheDestinationIsReplacedNotWrittenThrough) {
    const auto victim = path("victime.txt");
    std::ofstream(victim) << "intact";
    // A mode unlike the PDF's own 0600, so that a permission change made through the link would
    // show in the last check of the mode.
    std::filesystem::permissions(victim, std::filesystem::perms(0644));
    const auto destination = path("liste.pdf");
    std::filesystem::create_symlink(victim, destination);

    export_entries_pdf({entry("Banque")}, destination);

    std::ifstream in(victim);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "intact");
    // The path now names a regular file: the link itself was replaced, not followed.
    EXPECT_FALSE(std::filesystem::is_symlink(destination));
    EXPECT_EQ(page_count(destination), 1);
    struct stat status {};
    ASSERT_EQ(::stat(victim.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0644u);
    EXPECT_EQ(names_in(dir_.path()), (std::set<std::string>{"liste.pdf", "victime.txt"}))
        << "no temporary file is left";
}

// A test name for failure messages, the value as stored, where nullopt means absent, and the
// markup expected from it.
struct PdfTextCase {
    const char* name;
    std::optional<std::string_view> value;
    const char* markup;
};

void PrintTo(const PdfTextCase& c, std::ostream* out) {
    *out << c.name;
}

class PdfText : public ::testing::TestWithParam<PdfTextCase> {};

TEST_P(PdfText, EscapesMarkupAndBreaksLines) {
    EXPECT_EQ(detail::pdf_text(GetParam().value).toStdString(), GetParam().markup);
}

// Ampersands must be escaped before the brackets, or "<i>" would end up as "&amp;lt;i&amp;gt;".
// The br tags must come after both, or they would be escaped themselves. Only the line feed
// becomes a break, so a carriage return before it stays in the text.
INSTANTIATE_TEST_SUITE_P(
    Values, PdfText,
    ::testing::Values(PdfTextCase{"absent", std::nullopt, ""}, PdfTextCase{"empty", "", ""},
                      PdfTextCase{"plain", "plain", "plain"},
                      PdfTextCase{"ampersand", "a&b", "a&amp;b"},
                      PdfTextCase{"ampersand first", "&lt;", "&amp;lt;"},
                      PdfTextCase{"brackets", "<i>", "&lt;i&gt;"},
                      PdfTextCase{"line feeds", "un\ndeux\n", "un<br/>deux<br/>"},
                      PdfTextCase{"carriage return kept", "a\r\nb", "a\r<br/>b"},
                      PdfTextCase{"quotes kept", "\"cité\" 'x'", "\"cité\" 'x'"}));

TEST(PdfFonts, RegisteredUnderTheirNamesOnce) {
    // Called twice on purpose: a second registration must do no harm, as the layout tests register
    // the fonts again before each Render test.
    detail::register_pdf_fonts();
    detail::register_pdf_fonts();
    ASSERT_TRUE(layout::has_font(QStringLiteral("QuivaneSans")));
    ASSERT_TRUE(layout::has_font(QStringLiteral("QuivaneSansBold")));
    const QFont regular = layout::registered_font(QStringLiteral("QuivaneSans"));
    const QFont bold = layout::registered_font(QStringLiteral("QuivaneSansBold"));
    // Both names lead to the same font family, so only the weight tells the two faces apart.
    EXPECT_EQ(regular.family(), QStringLiteral("Bitstream Vera Sans"));
    EXPECT_EQ(bold.family(), QStringLiteral("Bitstream Vera Sans"));
    EXPECT_FALSE(regular.bold());
    EXPECT_TRUE(bold.bold());
}

}  // namespace
}  // namespace quivane
