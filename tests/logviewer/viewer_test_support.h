// Shared helpers of the log viewer tests: generated log files, an open log database, reference
// queries straight through SQLite, and a paging source that counts its queries.
#pragma once

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QString>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "log_db_generator.h"
#include "logdb/vex_logs.h"
#include "logviewer/log_paginations.h"
#include "support/eventually.h"
#include "support/temp_dir.h"

namespace viewertest {

// A generated file of `avRows` antivirus events (and nothing else), opened as the viewer opens it.
struct LogFile {
    explicit LogFile(uint64_t avRows) {
        if (avRows > 0) {
            logdbgen::Options options;
            options.path = path();
            options.rows = avRows;
            options.mix = logdbgen::Mix{0, 1, 0, 0, 0};
            logdbgen::generate(options);
        } else {
            SQLite::Database db(path(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
            for (const CDbTableDef* table : CLogTables::s_LogTables) {
                db.exec(table->GetCreateSql());
            }
        }
        logs = std::make_shared<CVexLogs>();
        EXPECT_TRUE(logs->OpenDB(path().c_str()));
    }
    ~LogFile() {
        if (logs) {
            logs->CloseDB();
        }
    }
    std::string path() const { return dir.file("vexlogs.sdb"); }

    // Runs `sql` on a connection of its own.
    void exec(const std::string& sql) const {
        SQLite::Database db(path(), SQLite::OPEN_READWRITE);
        db.exec(sql);
    }
    // The first column of every row of `sql`, as unsigned ids.
    std::vector<uint64_t> ids(const std::string& sql) const {
        SQLite::Database db(path(), SQLite::OPEN_READONLY);
        SQLite::Statement query(db, sql);
        std::vector<uint64_t> out;
        while (query.executeStep()) {
            out.push_back(static_cast<uint64_t>(query.getColumn(0).getInt64()));
        }
        return out;
    }

    TempDir dir;
    std::shared_ptr<CVexLogs> logs;
};

// A paging source that counts its page and count queries, and the rows handed out before each page.
template <typename Base>
class Counting : public Base {
public:
    using Base::Base;
    bool readNextPage(unsigned int limit, Page& page) override {
        ++pages;
        {
            std::lock_guard<std::mutex> lock(m_bookMutex);
            offsets.push_back(loaded);
        }
        const bool read = Base::readNextPage(limit, page);
        std::lock_guard<std::mutex> lock(m_bookMutex);
        loaded += page.size();
        return read;
    }
    bool countRecords(uint64_t& count) const override {
        ++counts;
        return Base::countRecords(count);
    }
    void setFilter(const QString& filter) override {
        resetBook();
        Base::setFilter(filter);
    }
    void setSortingOptions(const QString& column, Qt::SortOrder order) override {
        resetBook();
        Base::setSortingOptions(column, order);
    }
    std::atomic<int> pages{0};
    mutable std::atomic<int> counts{0};
    // The rows handed out before each page; read them while no other thread draws pages.
    std::vector<size_t> offsets;
    size_t loaded = 0;

private:
    void resetBook() {
        std::lock_guard<std::mutex> lock(m_bookMutex);
        loaded = 0;
    }
    std::mutex m_bookMutex;
};

inline std::shared_ptr<Counting<CAvEventsPagination>> avSource(const LogFile& file) {
    auto source = std::make_shared<Counting<CAvEventsPagination>>(QStringLiteral("vexlogs.sdb"), file.logs);
    source->setSortingOptions(QStringLiteral("Date"), Qt::AscendingOrder);
    return source;
}

inline std::vector<uint64_t> idsOf(const Page& page) {
    std::vector<uint64_t> out;
    for (const TableRow& row : page) {
        out.push_back(row.id);
    }
    return out;
}

// Runs the event loop until `done` holds or `timeout` passes.
template <typename Predicate>
bool processUntil(Predicate done, std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

}  // namespace viewertest
