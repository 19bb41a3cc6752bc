#pragma once

#include <QHash>
#include <QString>

#include <cstdint>
#include <deque>
#include <vector>

// What a run reports of one pass once it is over: the pass's own numbers, and the texts of its run
// that its memo lines and its table row show.
struct PassReport {
    std::int64_t pass = 0;
    std::uint32_t roundTripTimeMs = 0;
    std::int64_t roundTripTimeUs = -1; // from the kernel's receive stamp; -1 when unanswered or unknown
    std::uint32_t status = 0;    // the reply record's Status
    std::uint16_t dataSize = 0;  // the reply record's DataSize
    bool lost = false;           // the echo got no answer
    QString statusText;          // of a lost echo
    QString name;                // the reverse name
    QString address;             // the lookup's result
    QString destAddrText;        // the address the echo went to
    std::int32_t size = 0;       // the bytes sent
    std::int64_t sentAtMs = 0;   // when the echo went, on the program's clock, in ms since 1970
};

// Every pass shown in the main window, as a few numbers each. The texts that the passes of a run
// share are kept once per run, so that a pass costs the same 16 bytes however long the run; the memo,
// the results table and the live chart make their lines, rows and points from here when they show
// them.
class PassStore {
public:
    // The texts of consecutive passes that share them: one run, most of the time.
    struct Run {
        QString name;
        QString address;
        QString destAddrText;
        std::int32_t size = 0;
        std::int64_t firstPass = 0;  // the pass number of the run's first stored pass
        std::int64_t firstIndex = 0; // that pass's index in the store
        std::int64_t startNs = 0;    // the monotonic time of that pass
    };

    struct Pass {
        std::uint32_t roundTripTimeMs;
        std::uint32_t status;
        std::uint32_t offsetMs; // since its run's first stored pass
        std::uint16_t dataSize;
        std::uint16_t lostText; // 0: answered; otherwise which of the texts of lost echoes
    };
    static_assert(sizeof(Pass) == 16);

    std::int64_t size() const { return std::int64_t(passes_.size()); }
    // Stores the pass reported at the monotonic time nowNs; gives its index.
    std::int64_t append(const PassReport& report, std::int64_t nowNs);
    void clear();

    const Pass& at(std::int64_t index) const { return passes_[std::size_t(index)]; }
    const Run& runOf(std::int64_t index) const;
    std::int64_t passNumber(std::int64_t index) const;
    bool lost(std::int64_t index) const { return at(index).lostText != 0; }
    QString statusText(std::int64_t index) const; // of a lost echo; empty for an answered one

private:
    static constexpr std::uint16_t OverflowText = 0xFFFF;

    std::uint16_t lostTextCode(std::int64_t index, const QString& text);

    std::deque<Pass> passes_; // grows in blocks: a long run never copies what it has
    std::vector<Run> runs_;
    std::vector<QString> lostTexts_;          // code - 1 -> text
    QHash<QString, std::uint16_t> lostCodes_; // text -> code
    // A lost echo's text beyond the codes a pass can hold, which no echo requester gives in practice.
    QHash<std::int64_t, QString> overflowTexts_;
};
