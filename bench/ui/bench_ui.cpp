// The main screen's costs that the user feels: one keystroke in the search field over a large
// vault, and the unlock of a 10,000-entry vault up to the populated main screen.
#include <benchmark/benchmark.h>

#include <SQLiteCpp/SQLiteCpp.h>
#include <QAbstractItemModel>
#include <QApplication>
#include <QCoreApplication>
#include <QLineEdit>
#include <QListView>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>
#include <array>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "ui/main_application.hpp"
#include "vault/vault.hpp"

namespace {

const std::string PASSWORD = "mot de passe du banc d'essai";

const std::array<const char*, 12> WORDS = {"Banque",  "École",    "Mutuelle", "Crédit",
                                           "Énergie", "Santé",    "Voyage",   "Musique",
                                           "Forum",   "Boutique", "Straße",   "Œuvre"};

quivane::Entry sample_entry(int i) {
    quivane::Entry entry;
    entry.service = std::string(WORDS[static_cast<std::size_t>(i) % WORDS.size()]) + " " +
                    std::to_string(i * 7919 % 100003) + " compte";
    entry.login = "utilisateur" + std::to_string(i) + "@example.fr";
    entry.password = "Tr0ub4dor&3-" + std::to_string(i);
    entry.url = "https://service" + std::to_string(i) + ".example.fr";
    entry.note = i % 10 == 0 ? "Une note de quelques mots." : "";
    return entry;
}

// A vault of `count` entries, written row by row in one transaction: adding them one at a
// time would back the vault up before every insert.
void make_vault(const std::filesystem::path& path, int count) {
    std::vector<quivane::Vault::Sealed> sealed;
    {
        quivane::Vault vault(path);
        vault.create(PASSWORD);
        sealed.reserve(static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i) {
            sealed.push_back(vault.encrypt_entry(sample_entry(i)));
        }
        vault.close();
    }
    SQLite::Database database(path.string(), SQLite::OPEN_READWRITE);
    SQLite::Transaction transaction(database);
    SQLite::Statement insert(database,
                             "INSERT INTO entries (nonce, ciphertext, created_at, updated_at) "
                             "VALUES (?, ?, '2025-01-01T00:00:00', '2025-01-01T00:00:00')");
    for (const auto& [nonce, ciphertext] : sealed) {
        insert.bind(1, nonce.data(), static_cast<int>(nonce.size()));
        insert.bind(2, ciphertext.data(), static_cast<int>(ciphertext.size()));
        insert.exec();
        insert.reset();
    }
    transaction.commit();
}

// One data directory per vault size, made on first use and kept for the whole run.
const QTemporaryDir& home_with(int count) {
    static std::map<int, std::unique_ptr<QTemporaryDir>> homes;
    auto& home = homes[count];
    if (!home) {
        home = std::make_unique<QTemporaryDir>();
        make_vault(std::filesystem::path(home->path().toStdString()) / quivane::VAULT_FILENAME,
                   count);
    }
    return *home;
}

struct Session {
    explicit Session(int count) {
        qputenv("QUIVANE_HOME", home_with(count).path().toUtf8());
        window = new QWidget;
        app = std::make_unique<quivane::MainApplication>(*window);
    }
    ~Session() {
        app.reset();
        delete window;
    }
    void unlock() {
        auto* field = window->findChild<QLineEdit*>(QStringLiteral("master_password"));
        field->setText(QString::fromStdString(PASSWORD));
        QTest::keyClick(field, Qt::Key_Return);
        QCoreApplication::processEvents();
    }
    QWidget* window;
    std::unique_ptr<quivane::MainApplication> app;
};

void BM_SearchKeystroke(benchmark::State& state) {
    Session session(static_cast<int>(state.range(0)));
    session.unlock();
    auto* search = session.window->findChild<QLineEdit*>(QStringLiteral("search_text"));
    auto* list = session.window->findChild<QListView*>(QStringLiteral("service_tree"));
    QCoreApplication::processEvents();
    bool typed = false;
    for (auto _ : state) {
        // "e" matches most names: each keystroke refills nearly the whole list.
        QTest::keyClick(search, typed ? Qt::Key_Backspace : Qt::Key_E);
        typed = !typed;
        // The queued selection notification, the delayed item layout and the repaint.
        QCoreApplication::processEvents();
        list->viewport()->repaint();
    }
    state.counters["listed"] = list->model()->rowCount();
}
BENCHMARK(BM_SearchKeystroke)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_UnlockToMainScreen(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    home_with(count);
    for (auto _ : state) {
        state.PauseTiming();
        auto session = std::make_unique<Session>(count);
        QCoreApplication::processEvents();
        state.ResumeTiming();
        session->unlock();
        auto* list = session->window->findChild<QListView*>(QStringLiteral("service_tree"));
        if (list == nullptr || list->model()->rowCount() != count) {
            state.SkipWithError("the main screen did not show every entry");
            break;
        }
        list->viewport()->repaint();
        state.PauseTiming();
        session.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_UnlockToMainScreen)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
