#pragma once

#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QCoreApplication>
#include <QEvent>
#include <QItemSelectionModel>
#include <QListView>
#include <QPointer>
#include <QTest>
#include <QWidget>
#include <algorithm>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "test_peer.hpp"
#include "ui/main_application.hpp"
#include "ui_fixtures.hpp"

namespace quivane::testing {

// One window and one MainApplication over a fresh QUIVANE_HOME; message boxes recorded.
class UiTest : public ::testing::Test {
  protected:
    using Peer = MainApplicationTestPeer;

    void start() {
        window_ = new QWidget;
        app_ = std::make_unique<MainApplication>(*window_);
        seam_.install(app_->desktop());
    }

    void start_unlocked() {
        copy_sample_vault(home_.vault_path());
        start();
        unlock_with(*window_, QString::fromStdString(SAMPLE_PASSWORD));
    }

    void TearDown() override {
        app_.reset();
        delete window_.data();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    template <typename Widget>
    Widget* find(const char* name) {
        Widget* widget = window_ ? window_->findChild<Widget*>(QString::fromLatin1(name)) : nullptr;
        if (widget == nullptr) {
            ADD_FAILURE() << "no widget named " << name;
        }
        return widget;
    }

    QListView* list() { return find<QListView>("service_tree"); }

    std::vector<std::string> listed() {
        std::vector<std::string> services;
        QAbstractItemModel* model = list()->model();
        for (int row = 0; row < model->rowCount(); ++row) {
            services.push_back(model->index(row, 0).data().toString().toStdString());
        }
        return services;
    }

    std::string selected_service() {
        const auto indexes = list()->selectionModel()->selectedIndexes();
        return indexes.isEmpty() ? std::string() : indexes.first().data().toString().toStdString();
    }

    // Clicks a listed service as a user would, scrolling it into view first.
    void click_service(const std::string& service) {
        const auto services = listed();
        const auto found = std::find(services.begin(), services.end(), service);
        ASSERT_NE(found, services.end()) << service;
        const QModelIndex index =
            list()->model()->index(static_cast<int>(found - services.begin()), 0);
        list()->scrollTo(index);
        QTest::mouseClick(list()->viewport(), Qt::LeftButton, {},
                          list()->visualRect(index).center());
        settle();
    }

    // The id of the listed entry with this service.
    std::int64_t id_of(const std::string& service) {
        for (const Entry& item : Peer::entries(*app_)) {
            if (item.service == service) {
                return *item.id;
            }
        }
        ADD_FAILURE() << "no entry " << service;
        return 0;
    }

    void write_settings(const std::string& text) {
        std::ofstream(home_.settings_path(), std::ios::binary) << text;
    }

    std::string read_settings() {
        std::ifstream in(home_.settings_path(), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    std::vector<std::string> sample_services_in_order() {
        std::vector<std::string> services;
        for (const Entry& item : Peer::entries(*app_)) {
            services.push_back(item.service);
        }
        return services;
    }

    TemporaryHome home_;
    SeamRecorder seam_;
    QPointer<QWidget> window_;
    std::unique_ptr<MainApplication> app_;
};

}  // namespace quivane::testing
