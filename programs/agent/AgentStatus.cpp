/*
 * Shares the state of the agent's parts with other processes through a named block of memory
 * guarded by a named mutex. Publish creates and fills the block and only then keeps the handles;
 * until that has succeeded, Set returns without doing anything. Set overwrites one part's record,
 * while Read copies the whole block under the same mutex and then checks and converts its own
 * copy. Texts travel as fixed-size byte arrays and are cut where they are too long.
 */
#include "AgentStatus.h"

#include <cstring>
#include <ctime>

namespace agent {

namespace {

const std::uint32_t kMagic = 0x5453574Du;  // "MWST"
const std::uint32_t kLayout = 1;
const size_t kTextBytes = 256;

// Takes a mutex, also when a killed holder left it abandoned; released when the object goes.
class MutexHold {
public:
    explicit MutexHold(HANDLE mutex) : m_mutex(mutex) {
        // Waits two seconds at most, so a holder that hangs delays the others but does not block
        // them for good. Callers must ask Held() before they touch the block.
        const DWORD wait = WaitForSingleObject(mutex, 2000);
        m_held = wait == WAIT_OBJECT_0 || wait == WAIT_ABANDONED;
    }
    MutexHold(const MutexHold&) = delete;
    MutexHold& operator=(const MutexHold&) = delete;
    ~MutexHold() {
        if (m_held) ReleaseMutex(m_mutex);
    }
    bool Held() const { return m_held; }

private:
    HANDLE m_mutex;
    bool m_held = false;
};

// Cuts a text to 255 bytes so that the closing zero fits: of 300 bytes the first 255 are kept and
// the zero goes to index 255. Bytes after the zero may still belong to an earlier, longer text.
void CopyText(char (&to)[kTextBytes], const std::string& text) {
    const size_t length = text.size() < kTextBytes - 1 ? text.size() : kTextBytes - 1;
    std::memcpy(to, text.data(), length);
    to[length] = 0;
}

// Stops at the end of the array when there is no zero, so the contents of the block cannot lead
// the read past the field.
std::string TextOf(const char (&from)[kTextBytes]) {
    return std::string(from, strnlen(from, kTextBytes));
}

}  // namespace

// The shared block, the same for 32- and 64-bit agents and readers: fixed-width fields, the
// 8-byte ones first.
struct AgentStatus::Block {
    struct Record {
        std::int64_t since;
        std::int32_t state;
        std::int32_t starts;
        char reason[kTextBytes];
        char waitingFor[kTextBytes];
    };
    std::int64_t started;
    std::uint32_t magic;
    std::uint32_t layout;
    std::uint32_t process;
    std::uint32_t partCount;  // kParts of the agent that wrote it
    Record parts[kParts];
};


const char* AgentStatus::PartName(Part part) {
    const int index = static_cast<int>(part);
    return index >= 0 && index < kParts ? kAgents[index].part : "";
}

const char* AgentStatus::StateName(State state) {
    switch (state) {
        case State::kNotStarted: return "not started";
        case State::kRunning: return "running";
        case State::kWaiting: return "waiting";
        case State::kStopped: return "stopped";
    }
    return "unknown";
}

AgentStatus::~AgentStatus() = default;

bool AgentStatus::Publish() {
    // The header takes 8 + 4 * 4 = 24 bytes and a record 8 + 2 * 4 + 2 * 256 = 528, without
    // padding. A new field has to keep both totals multiples of 8 and be counted here.
    static_assert(sizeof(Block) == 24 + kParts * (16 + 2 * kTextBytes),
                  "one layout for both architectures");
    mendwell::UniqueHandle lock(CreateMutexA(nullptr, FALSE, kLockName));
    if (!lock) return false;
    mendwell::UniqueHandle mapping(CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr,
                                                      PAGE_READWRITE, 0, sizeof(Block),
                                                      kMappingName));
    if (!mapping) return false;
    mendwell::UniqueOwner<Block*, ViewTraits> view(static_cast<Block*>(
        MapViewOfFile(mapping.get(), FILE_MAP_ALL_ACCESS, 0, 0, sizeof(Block))));
    if (!view) return false;
    {
        MutexHold hold(lock.get());
        if (!hold.Held()) return false;
        // A block left open by a reader of a killed agent is this agent's now.
        std::memset(view.get(), 0, sizeof(Block));
        // The zeroes already stand for kNotStarted, no starts and empty texts, so only the times
        // and the header still need values.
        view.get()->started = _time64(nullptr);
        view.get()->process = GetCurrentProcessId();
        for (Block::Record& record : view.get()->parts) record.since = view.get()->started;
        view.get()->layout = kLayout;
        view.get()->partCount = kParts;
        view.get()->magic = kMagic;
    }
    // The members are filled last: a failure above leaves m_view empty, which is what Set tests.
    m_lock = std::move(lock);
    m_mapping = std::move(mapping);
    m_view = std::move(view);
    return true;
}

void AgentStatus::Set(Part part, State state, const std::string& reason,
                      const std::string& waitingFor, bool countStart) noexcept {
    if (!m_view) return;
    MutexHold hold(m_lock.get());
    // Without the lock this change is dropped, not retried, and the record keeps its previous
    // state.
    if (!hold.Held()) return;
    Block::Record& record = m_view.get()->parts[static_cast<int>(part)];
    record.state = static_cast<std::int32_t>(state);
    record.since = _time64(nullptr);
    if (countStart) ++record.starts;
    CopyText(record.reason, reason);
    CopyText(record.waitingFor, waitingFor);
}

bool AgentStatus::Read(Snapshot& snapshot) {
    mendwell::UniqueHandle lock(OpenMutexA(SYNCHRONIZE, FALSE, kLockName));
    if (!lock) return false;
    mendwell::UniqueHandle mapping(OpenFileMappingA(FILE_MAP_READ, FALSE, kMappingName));
    if (!mapping) return false;
    mendwell::UniqueOwner<Block*, ViewTraits> view(
        static_cast<Block*>(MapViewOfFile(mapping.get(), FILE_MAP_READ, 0, 0, sizeof(Block))));
    if (!view) return false;
    Block copy;
    {
        MutexHold hold(lock.get());
        if (!hold.Held()) return false;
        // The lock is held for this one copy only; checking and building the strings happen after
        // it is given back.
        std::memcpy(&copy, view.get(), sizeof copy);
    }
    // A block of an agent built with another table of agents is not read as this one's.
    if (copy.magic != kMagic || copy.layout != kLayout || copy.partCount != kParts) return false;
    Snapshot result;
    result.process = copy.process;
    result.started = copy.started;
    for (int i = 0; i < kParts; ++i) {
        const Block::Record& record = copy.parts[i];
        PartStatus& part = result.parts[i];
        // A number outside the enum is not cast: 2 becomes kWaiting, 7 becomes kNotStarted.
        part.state = record.state >= 0 && record.state <= static_cast<int>(State::kStopped)
                         ? static_cast<State>(record.state)
                         : State::kNotStarted;
        part.starts = record.starts;
        part.since = record.since;
        part.reason = TextOf(record.reason);
        part.waitingFor = TextOf(record.waitingFor);
    }
    // Assigned only here, so the caller's snapshot is untouched whenever the result is false.
    snapshot = result;
    return true;
}

}  // namespace agent
