/*
 * Indexes the memo's text by line and character offset without holding every line as a string.
 * Appended lines are kept as strings, and once the last kept lines match a pass's text,
 * takePassLines swaps them for the pass's index in the store; those lines are rebuilt from the
 * store whenever they are read. Segments are runs of either kept lines or consecutive passes, each
 * knowing its first line and first character, so any line or offset is found by a binary search
 * over segments. Within a pass segment, marks hold where every PassesPerMark-th pass begins, which
 * bounds the walk over passes. Each line counts one extra character for its line end.
 */
#include "app/MemoLines.h"

#include "app/PassLines.h"
#include "monitor/PassStore.h"

#include <algorithm>

QString MemoLines::line(std::int64_t index) const
{
    const Segment& segment = segmentOfLine(index);
    const std::int64_t within = index - segment.firstLine;
    // Kept lines are read from their strings; a pass's lines are rebuilt from the store,
    // LinesPerPass lines for each pass in turn.
    if (!segment.passes)
        return kept_[std::size_t(segment.first + within)];
    return passLine(segment.first + within / LinesPerPass, int(within % LinesPerPass));
}

std::int64_t MemoLines::lineStart(std::int64_t line) const
{
    // A line past the end starts at the total, so lineStart(line + 1) on the last line gives the
    // end of the text.
    if (line >= lineCount_)
        return characters_;
    const Segment& segment = segmentOfLine(line);
    const std::int64_t within = line - segment.firstLine;
    // keptStarts_ counts from the first kept line of all, across segments, so the segment's own
    // first start is taken off.
    if (!segment.passes)
        return segment.firstCharacter + keptStarts_[std::size_t(segment.first + within)]
            - keptStarts_[std::size_t(segment.first)];
    const std::int64_t pass = within / LinesPerPass;
    // The lines before this one in the same pass are added one by one, each with its line end.
    std::int64_t start = segment.firstCharacter + passStart(segment, pass);
    for (int before = 0; before < within % LinesPerPass; ++before)
        start += passLine(segment.first + pass, before).size() + 1;
    return start;
}

std::int64_t MemoLines::lineAt(std::int64_t offset) const
{
    if (lineCount_ == 0)
        return 0;
    // An offset at or past the end falls in the last line.
    offset = std::clamp<std::int64_t>(offset, 0, characters_ - 1);
    const Segment& segment = segmentOfCharacter(offset);
    const std::int64_t within = offset - segment.firstCharacter;
    if (!segment.passes) {
        const auto first = keptStarts_.begin() + segment.first;
        // The sought value is shifted by the segment's first start, since keptStarts_ counts from
        // the first kept line of all.
        const auto found = std::upper_bound(first, first + segment.count, within + *first);
        return segment.firstLine + (found - first) - 1;
    }
    // A segment's first pass always sets a mark at 0, so some mark lies at or before any offset
    // and the step back stays in range.
    const auto mark = std::upper_bound(segment.marks.begin(), segment.marks.end(), within) - 1;
    std::int64_t pass = (mark - segment.marks.begin()) * PassesPerMark;
    std::int64_t start = *mark;
    while (pass + 1 < segment.count && start + passCharacters(segment.first + pass) <= within)
        start += passCharacters(segment.first + pass++);
    int line = 0;
    for (; line + 1 < LinesPerPass; ++line) {
        start += passLine(segment.first + pass, line).size() + 1;
        if (within < start)
            break;
    }
    return segment.firstLine + pass * LinesPerPass + line;
}

void MemoLines::appendLine(const QString& line)
{
    const std::int64_t characters = line.size() + 1;
    keptStarts_.push_back(kept_.empty() ? 0 : keptStarts_.back() + kept_.back().size() + 1);
    kept_.push_back(line);
    // A new kept segment opens at the very start or after a pass segment.
    if (segments_.empty() || segments_.back().passes)
        segments_.push_back({lineCount_, characters_, std::int64_t(kept_.size()) - 1, 0, 0, false, {}});
    Segment& segment = segments_.back();
    ++segment.count;
    segment.characters += characters;
    ++lineCount_;
    characters_ += characters;
}

void MemoLines::takePassLines(std::int64_t index)
{
    const QString lines[LinesPerPass] = {passLine(index, 0), passLine(index, 1), passLine(index, 2)};
    // The kept lines are swapped for the pass only when they hold its text exactly; otherwise
    // nothing changes.
    if (!endsWith(lines))
        return;
    std::int64_t characters = 0;
    for (const QString& line : lines)
        characters += line.size() + 1;
    // The kept lines are removed first, closing their segment if it empties, so the pass begins
    // where they began.
    kept_.resize(kept_.size() - LinesPerPass);
    keptStarts_.resize(keptStarts_.size() - LinesPerPass);
    segments_.back().count -= LinesPerPass;
    segments_.back().characters -= characters;
    if (segments_.back().count == 0)
        segments_.pop_back();
    lineCount_ -= LinesPerPass;
    characters_ -= characters;

    // A pass extends the last pass segment only when it directly follows that segment's last pass;
    // a gap or a kept line in between opens a new segment.
    if (segments_.empty() || !segments_.back().passes || segments_.back().first + segments_.back().count != index)
        segments_.push_back({lineCount_, characters_, index, 0, 0, true, {}});
    Segment& segment = segments_.back();
    // The mark, taken before the pass is counted, holds where that pass begins within the segment.
    if (segment.count % PassesPerMark == 0)
        segment.marks.push_back(segment.characters);
    ++segment.count;
    segment.characters += characters;
    lineCount_ += LinesPerPass;
    characters_ += characters;
}

void MemoLines::clear()
{
    kept_ = {};
    keptStarts_ = {};
    segments_ = {};
    lineCount_ = 0;
    characters_ = 0;
}

QString MemoLines::passLine(std::int64_t index, int line) const
{
    const PassStore::Run& run = store_->runOf(index);
    const PassStore::Pass& pass = store_->at(index);
    // A nonzero lostText selects the failure line; lines past the second are empty.
    switch (line) {
    case 0:
        return SentLine(run.size, run.name, run.destAddrText);
    case 1:
        return pass.lostText != 0 ? FailureLine(run.destAddrText, store_->statusText(index), pass.status)
                                  : ReceivedLine(pass.dataSize, run.destAddrText, pass.roundTripTimeMs);
    default:
        return {};
    }
}

// The length comes from building each of the pass's lines, so every walk over passes builds
// strings.
std::int64_t MemoLines::passCharacters(std::int64_t index) const
{
    std::int64_t characters = 0;
    for (int line = 0; line < LinesPerPass; ++line)
        characters += passLine(index, line).size() + 1;
    return characters;
}

// Where a segment's pass begins, from the segment's first character: from the mark before it, at most
// 255 passes to add up.
std::int64_t MemoLines::passStart(const Segment& segment, std::int64_t pass) const
{
    const std::int64_t markedPass = pass / PassesPerMark * PassesPerMark;
    std::int64_t start = segment.marks[std::size_t(pass / PassesPerMark)];
    for (std::int64_t before = markedPass; before < pass; ++before)
        start += passCharacters(segment.first + before);
    return start;
}

const MemoLines::Segment& MemoLines::segmentOfLine(std::int64_t line) const
{
    // The segment holding a line is the last one whose first line is not past it; this needs at
    // least one segment.
    return *(std::upper_bound(segments_.begin(), segments_.end(), line,
                              [](std::int64_t at, const Segment& segment) { return at < segment.firstLine; })
             - 1);
}

const MemoLines::Segment& MemoLines::segmentOfCharacter(std::int64_t offset) const
{
    return *(std::upper_bound(segments_.begin(), segments_.end(), offset,
                              [](std::int64_t at, const Segment& segment) { return at < segment.firstCharacter; })
             - 1);
}

bool MemoLines::endsWith(const QString (&lines)[LinesPerPass]) const
{
    // All LinesPerPass lines must lie in the last kept segment, so the removal in takePassLines
    // touches no other segment.
    if (segments_.empty() || segments_.back().passes || segments_.back().count < LinesPerPass)
        return false;
    return std::equal(std::begin(lines), std::end(lines), kept_.end() - LinesPerPass);
}
