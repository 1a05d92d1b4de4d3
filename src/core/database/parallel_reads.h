#pragma once

#include "core/database/connection.h"

#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace korvane {

// Read-only work on several connections of their own to one database file at
// once, on one pool of threads shared by every caller. Each connection reads
// inside one transaction, so all its reads see the same commit (the last one
// when it first reads); none sees what an open transaction has not committed.
class ParallelReads {
public:
    // How many to read with at once on this machine.
    static int mostAtOnce();
    // For one long read (a year of sale lines): a connection per hardware
    // thread, up to eight. Opening each costs a few milliseconds, which short
    // reads do not win back.
    static int mostForLongRead();

    // Opens `readers` (at least one) connections before any work, so a file
    // that cannot be opened again (a database in memory, a missing file)
    // gives nullopt before anything has run.
    static std::optional<ParallelReads> open(const QString &file, int readers);

    ParallelReads(ParallelReads &&) noexcept = default;
    ParallelReads &operator=(ParallelReads &&) noexcept = default;
    ~ParallelReads();

    int readers() const { return int(readers_.size()); }
    const Connection &reader(int slot) const { return readers_[size_t(slot)]; }

    // Runs task(reader, slot, item) for every item in [0, items), shared out
    // among the readers as each becomes free; slot ([0, readers)) tells which
    // connection reads, so a caller may keep state per reader. `meanwhile`
    // runs first on the calling thread, which then reads too (as slot 0).
    // The first exception stops the items not yet taken and is thrown once
    // every reader has stopped.
    using Task = std::function<void(const Connection &reader, int slot, size_t item)>;
    void run(size_t items, const Task &task, const std::function<void()> &meanwhile = {});

private:
    ParallelReads() = default;
    std::vector<Connection> readers_;
};

} // namespace korvane
