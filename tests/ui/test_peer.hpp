/*
 * Lets tests read and drive MainApplication from outside through static functions that take the
 * application as their argument. Access depends on MainApplication declaring this struct a friend.
 * Some functions return references to live members, others build a fresh copy at each call, and
 * the rest call the application's own handlers directly.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include <QLabel>
#include <QTimer>

#include "ui/main_application.hpp"

namespace quivane {

// The tests' view of MainApplication's private state and handlers.
struct MainApplicationTestPeer {
    // A reference to the live member: changes made through it reach the application without
    // passing through its handlers.
    static Vault& vault(MainApplication& app) { return app.vault_; }
    static Settings& settings(MainApplication& app) { return app.settings_; }
    static const std::filesystem::path& home(MainApplication& app) { return app.home_; }
    // The reference follows later changes, so a test comparing before and after needs its own
    // copy.
    static const QString& main_geometry(MainApplication& app) { return app.main_geometry_; }
    static bool is_main_screen(MainApplication& app) { return app.is_main_screen_; }
    // The listed entries as the list knows them: service and id.
    static std::vector<Entry> entries(MainApplication& app) {
        std::vector<Entry> result;
        for (std::size_t position = 0; position < app.listing_.size(); ++position) {
            result.push_back(listed(app, position));
        }
        return result;
    }
    static std::optional<std::int64_t> selected_id(MainApplication& app) {
        return app.selected_id_;
    }
    static std::vector<Entry> filtered_entries(MainApplication& app) {
        std::vector<Entry> result;
        // The filter holds positions in the listing, not ids: {0, 3} yields the first and fourth
        // listed entries, in the filter's order.
        for (std::size_t index : app.filtered_entries_) {
            result.push_back(listed(app, index));
        }
        return result;
    }
    static std::optional<Entry> selected_entry(MainApplication& app) {
        return app.selected_entry();
    }
    static void set_status(MainApplication& app, const QString& message) {
        app.set_status(message);
    }
    // Sets the field alone; a timer already running keeps its interval.
    static void set_status_delay(MainApplication& app, int ms) { app.status_delay_ms_ = ms; }
    // The status line's timers that have not fired yet, oldest first.
    static std::vector<QTimer*> pending_status_timers(MainApplication& app) {
        std::vector<QTimer*> pending;
        for (QTimer* timer : app.status_text_->findChildren<QTimer*>(QStringLiteral("status_timer"),
                                                                     Qt::FindDirectChildrenOnly)) {
            // A fired single-shot timer can remain a child of the label until it is deleted, so
            // being found is not enough.
            if (timer->isActive()) {
                pending.push_back(timer);
            }
        }
        return pending;
    }
    static void reload_entries(MainApplication& app, std::optional<std::int64_t> id) {
        app.reload_entries(id);
    }
    static void close(MainApplication& app) { app.close(); }
    // The look that the follow-up timer makes, at once.
    static void look(MainApplication& app) { app.look_for_outside_change(); }

  private:
    // `position` must be below the listing's size. The service is copied into a string of the
    // entry's own, and fields other than service and id keep their defaults.
    static Entry listed(MainApplication& app, std::size_t position) {
        return Entry{.service = std::string(app.listing_.service(position)),
                     .id = app.listing_.id(position)};
    }
};

}  // namespace quivane
