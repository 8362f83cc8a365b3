#include "pass/scan_read_ahead.h"

#include <bit>

#include "common/bit_count.h"
#include "common/fatal_error.h"
#include "common/signal_free_thread.h"
#include "input/damage_reporter.h"

namespace {

enum RecordKind : uint8_t {
  kOutLine = 1,
  kErrLine,
  kDamage,
  kFileStart,
  kFileOpened,
  kPacket,
  kFileEnd,
  kBytesRead,
};

// A file read alone has its head read again in the join, beside a reading
// without the clocks of the file before, for at most this many packets; a
// file whose readings have not come to agree by then is read on whole.
constexpr int32_t kJoinPackets = 1 << 16;

// A reading of every n-th file runs up to 16 MiB of records ahead of the
// timing side: the records of a packet are about as long as the packet, so
// this is some 0.4 of a half-hour file of a recording with both boards. The
// timing side takes about 0.6 of a reading's time per file, so a file whose
// first 0.4 is read when it comes to it keeps the timing side busy.
constexpr int kAloneChunks = 256;

// A reading of every n-th file tells of the bytes it read every this many
// packets (the progress display's steps are coarser).
constexpr int32_t kBytesReadPackets = 1024;

// A packet record's fixed part, laid out field by field in this order; the
// sample counts of both boards' present channels follow.
struct PacketHead {
  int64_t packetsRead = 0;
  int32_t packetNumber = 0;
  uint32_t lastTimestamp = 0;
  int32_t repeatCheckLeft = 0;
  int32_t huxStatus = 0;
  int32_t huxTimeCounter = 0;
  int32_t huxInterruptCounter = 0;
  int32_t huxAudioCount = 0;  // the audio channel's count in the HUX2 status
  int32_t tivStatus = 0;
  int32_t tivTimeCounter = 0;
  int32_t tivInterruptCounter = 0;
  uint32_t huxPresent = 0;
  uint32_t tivPresent = 0;
};
static_assert(sizeof(PacketHead) == sizeof(int64_t) + 12 * sizeof(int32_t),
              "the record holds the fields without padding");

template <int N>
std::byte* putCounts(std::byte* at, const SampleBuffers<N>& samples) {
  for (uint32_t set = samples.present; set != 0; set &= set - 1) at = putField(at, samples.counts[std::countr_zero(set)]);
  return at;
}

template <int N>
const std::byte* takeCounts(const std::byte* at, SampleBuffers<N>& samples, uint32_t present) {
  samples.counts.fill(0);
  samples.present = present;
  for (uint32_t set = present; set != 0; set &= set - 1) at = takeField(at, samples.counts[std::countr_zero(set)]);
  return at;
}

// The timing side empties a board's samples once it has handled its
// accepted message; the reading side does the same, as the serial pass's
// reader would see it, after handing the message over.
template <typename Status, int N>
void emptyAccepted(Status& status, SampleBuffers<N>& samples) {
  if (status.status != kDecodeAccepted) return;
  samples.clear();
  status.channelCounts.fill(0);
}

}  // namespace

// One reading thread's records, and the calling thread's place in them.
class ScanReadAhead::Reading : public ConsoleForward, public DamageReporter {
 public:
  Reading(Console& console, int chunks) : queue(chunks), forwarding(console.outStream(), console.errStream()) {
    forwarding.forwardTo(this);
  }

  void forwardLine(bool toErr, const char* format, const char* text, size_t length) override {
    queueLine(queue, toErr ? kErrLine : kOutLine, format, text, length);
  }
  void damage(const DamageEvent& event) override {
    std::byte* at = queue.reserve(1 + sizeof event);
    at = putField(at, kDamage);
    putField(at, event);
  }
  void putPacket(const PacketReader& reader, int32_t packetNumber, int64_t packetsRead);

  // The calling thread's: true once the cursor stands on a record; false
  // at the end of the records.
  bool more() {
    while (at == end) {
      if (chunk) queue.done(chunk);
      chunk = queue.next();
      if (!chunk) return false;
      at = chunk->bytes;
      end = at + chunk->used;
    }
    return true;
  }

  ChunkQueue queue;
  Console forwarding;  // the reading thread's console
  // What ended the reading thread early, and the packets it had read in its
  // file then; read after the queue's end.
  std::exception_ptr failure;
  int64_t failedAfter = 0;
  std::thread thread;

  const ChunkQueue::Chunk* chunk = nullptr;
  const std::byte* at = nullptr;
  const std::byte* end = nullptr;
};

// What a file's end record holds.
struct ScanReadAhead::FileEnd {
  int64_t packetsRead = 0;
  FileReadout readout;
  SourceCarry carry;
};

namespace {

// The lines and damage of a reading whose records are not the pass's.
class Discard : public ConsoleForward, public DamageReporter {
 public:
  void forwardLine(bool, const char*, const char*, size_t) override {}
  void damage(const DamageEvent&) override {}
};

}  // namespace

ScanReadAhead::ScanReadAhead(const InputFileInfo* files, int fileCount, const std::vector<std::string>& names,
                             const RunOptions& options, InputOpener& opener, Console& console,
                             PassObserver* observer, int readers)
    : files_(files),
      fileCount_(fileCount),
      names_(names),
      options_(options),
      opener_(opener),
      console_(console),
      observer_(observer),
      openerBefore_(opener.printOn(console)),
      mirror_(std::make_unique<PacketReader>()) {
  if (readers < 1) readers = 1;
  if (readers > fileCount) readers = fileCount > 0 ? fileCount : 1;
  for (int r = 0; r < readers; ++r)
    readings_.push_back(std::make_unique<Reading>(console, readers == 1 ? ChunkQueue::kChunks : kAloneChunks));
  if (readers == 1) {
    // The only reading prints on its console whatever the opener prints.
    opener.printOn(readings_[0]->forwarding);
    Reading& reading = *readings_[0];
    reading.thread = startSignalFreeThread([this, &reading] { readInOrder(reading); });
    return;
  }
  try {
    for (int r = 0; r < readers; ++r) {
      Reading& reading = *readings_[static_cast<size_t>(r)];
      reading.thread = startSignalFreeThread([this, &reading, r] { readAlone(reading, r); });
    }
  } catch (...) {
    // A thread that cannot be started: those started are stopped first.
    stopReadings();
    throw;
  }
}

void ScanReadAhead::stopReadings() {
  for (const auto& reading : readings_) reading->queue.stop();
  for (const auto& reading : readings_) {
    if (reading->thread.joinable()) reading->thread.join();
  }
  opener_.printOn(openerBefore_);
}

ScanReadAhead::~ScanReadAhead() { stopReadings(); }

void ScanReadAhead::Reading::putPacket(const PacketReader& reader, int32_t packetNumber, int64_t packetsRead) {
  const size_t size = 1 + sizeof(PacketHead) +
                      sizeof(int32_t) * static_cast<size_t>(bitCount(reader.huxSamples.present) +
                                                            bitCount(reader.tivSamples.present));
  std::byte* at = queue.reserve(size);
  at = putField(at, kPacket);
  at = putField(at, packetsRead);
  at = putField(at, packetNumber);
  at = putField(at, reader.lastTimestamp);
  at = putField(at, reader.repeatCheckLeft);
  at = putField(at, static_cast<int32_t>(reader.huxStatus.status));
  at = putField(at, reader.huxStatus.timeCounter);
  at = putField(at, reader.huxStatus.interruptCounter);
  at = putField(at, reader.huxStatus.channelCounts[kHuxAudio]);
  at = putField(at, static_cast<int32_t>(reader.tivStatus.status));
  at = putField(at, reader.tivStatus.timeCounter);
  at = putField(at, reader.tivStatus.interruptCounter);
  at = putField(at, reader.huxSamples.present);
  at = putField(at, reader.tivSamples.present);
  at = putCounts(at, reader.huxSamples);
  putCounts(at, reader.tivSamples);
}

void ScanReadAhead::readFile(PacketSource& source, Reading& reading, int index, int64_t& packetsRead) {
  ChunkQueue& queue = reading.queue;
  PacketReader& reader = source.reader();
  const bool tellBytes = readings_.size() > 1 && observer_;
  const InputFileInfo& info = files_[index];
  source.announce(info);
  putField(putField(queue.reserve(1 + sizeof index), kFileStart), index);
  packetsRead = 0;
  source.open(info);
  std::byte* at = queue.reserve(1 + 2 * sizeof(int32_t));
  putField(putField(putField(at, kFileOpened), source.huxInterruptCount()), source.tivInterruptCount());
  while (source.step()) {
    packetsRead = source.packetsRead();
    if (tellBytes && source.packetNumber() % kBytesReadPackets == 0)
      putField(putField(queue.reserve(1 + sizeof(int64_t)), kBytesRead), reader.buffer.position());
    // A timing side that failed stops the queue: the next hand-over
    // throws, which ends the reading.
    if (reader.huxStatus.status != kDecodeAccepted && reader.tivStatus.status != kDecodeAccepted) continue;
    reading.putPacket(reader, source.packetNumber(), packetsRead);
    emptyAccepted(reader.tivStatus, reader.tivSamples);
    emptyAccepted(reader.huxStatus, reader.huxSamples);
  }
  const FileReadout readout = source.finish();
  const SourceCarry carry = source.carry();
  at = queue.reserve(1 + sizeof packetsRead + sizeof readout + sizeof carry);
  putField(putField(putField(putField(at, kFileEnd), packetsRead), readout), carry);
}

void ScanReadAhead::readInOrder(Reading& reading) {
  int64_t packetsRead = 0;
  try {
    // The GPS side file is the write pass's: the scan passes none. The
    // files' bytes are read ahead on a third thread: the system's copying of
    // them would otherwise load this thread, the busier of the scan's two.
    // (The write pass's two threads are about equally busy; a third one
    // there gains nothing measurable.)
    PacketSource source(names_, options_, opener_, reading.forwarding, reading, nullptr, observer_,
                        {.huxValuesKept = 0, .tivValuesKept = 0, .prefetch = true});
    for (int i = 0; i < fileCount_; ++i) {
      if (observer_) observer_->fileStarted(i);
      readFile(source, reading, i, packetsRead);
    }
  } catch (...) {
    reading.failure = std::current_exception();
    reading.failedAfter = packetsRead;
  }
  reading.queue.finish();
}

SourceCarry ScanReadAhead::aloneCarry(int index) const {
  // The tally the files before leave, from their validated headers.
  SourceCarry carry;
  for (int i = 0; i < index && carry.tivFileTally >= 0; ++i)
    carry.tivFileTally = files_[i].hasTiv ? carry.tivFileTally + 1 : -1;
  return carry;
}

void ScanReadAhead::readAlone(Reading& reading, int first) {
  int64_t packetsRead = 0;
  try {
    PacketSource source(names_, options_, opener_, reading.forwarding, reading, nullptr, nullptr,
                        {.huxValuesKept = 0, .tivValuesKept = 0, .openLock = &openLock_});
    for (int i = first; i < fileCount_; i += static_cast<int>(readings_.size())) {
      source.continueFrom(aloneCarry(i));
      readFile(source, reading, i, packetsRead);
    }
  } catch (...) {
    reading.failure = std::current_exception();
    reading.failedAfter = packetsRead;
  }
  reading.queue.finish();
}

bool ScanReadAhead::playThrough(Reading& reading, TimingSide& side, uint8_t last, int32_t skipThrough,
                                FileEnd& fileEnd) {
  PacketReader& mirror = *mirror_;
  bool skipping = skipThrough > 0;
  while (reading.more()) {
    const std::byte*& at = reading.at;
    RecordKind kind{};
    at = takeField(at, kind);
    switch (kind) {
      case kOutLine:
      case kErrLine:
        at = skipping ? skipQueuedLine(at) : printQueuedLine(at, kind == kErrLine, console_);
        break;
      case kDamage: {
        DamageEvent event;
        at = takeField(at, event);
        if (!skipping) side.damage(event);
        break;
      }
      case kFileStart: {
        int index = 0;
        at = takeField(at, index);
        // A failure before the file's first packet leaves none read in it.
        packetsRead_ = 0;
        if (readings_.size() > 1 && observer_) observer_->fileStarted(index);
        side.fileStarted(index);
        break;
      }
      case kFileOpened: {
        int32_t hux = 0;
        int32_t tiv = 0;
        at = takeField(takeField(at, hux), tiv);
        // Played up to its opening, the file is joined: the joining reading
        // tells the header's interrupt counts, which the information blocks
        // of the files before may give.
        if (last != kFileOpened) side.fileOpened(hux, tiv);
        break;
      }
      case kPacket: {
        PacketHead head;
        at = takeField(at, head.packetsRead);
        at = takeField(at, head.packetNumber);
        at = takeField(at, head.lastTimestamp);
        at = takeField(at, head.repeatCheckLeft);
        at = takeField(at, head.huxStatus);
        at = takeField(at, head.huxTimeCounter);
        at = takeField(at, head.huxInterruptCounter);
        at = takeField(at, head.huxAudioCount);
        at = takeField(at, head.tivStatus);
        at = takeField(at, head.tivTimeCounter);
        at = takeField(at, head.tivInterruptCounter);
        at = takeField(at, head.huxPresent);
        at = takeField(at, head.tivPresent);
        at = takeCounts(at, mirror.huxSamples, head.huxPresent);
        at = takeCounts(at, mirror.tivSamples, head.tivPresent);
        if (skipping) {
          skipping = head.packetNumber != skipThrough;
          break;
        }
        mirror.lastTimestamp = head.lastTimestamp;
        mirror.repeatCheckLeft = head.repeatCheckLeft;
        mirror.huxStatus.status = static_cast<decltype(mirror.huxStatus.status)>(head.huxStatus);
        mirror.huxStatus.timeCounter = head.huxTimeCounter;
        mirror.huxStatus.interruptCounter = head.huxInterruptCounter;
        mirror.huxStatus.channelCounts[kHuxAudio] = head.huxAudioCount;
        mirror.tivStatus.status = static_cast<decltype(mirror.tivStatus.status)>(head.tivStatus);
        mirror.tivStatus.timeCounter = head.tivTimeCounter;
        mirror.tivStatus.interruptCounter = head.tivInterruptCounter;
        packetsRead_ = head.packetsRead;
        side.packet(mirror, head.packetNumber);
        break;
      }
      case kFileEnd: {
        at = takeField(takeField(takeField(at, fileEnd.packetsRead), fileEnd.readout), fileEnd.carry);
        if (!skipping) {
          side.readSoFar(fileEnd.packetsRead);
          side.fileEnded(fileEnd.readout);
        }
        break;
      }
      case kBytesRead: {
        int64_t offset = 0;
        at = takeField(at, offset);
        if (observer_) observer_->bytesRead(offset);
        break;
      }
    }
    if (kind == last) return true;
  }
  return false;
}

bool ScanReadAhead::join(int index, Reading& reading, TimingSide& side, const SourceCarry& carry,
                         FileEnd& fileEnd) {
  // The joining reading prints and reports as the pass's own, the one
  // beside it as nobody's; their files open without a line.
  const SourceMode mode{.huxValuesKept = 0, .tivValuesKept = 0, .openLock = &openLock_};
  PacketSource joining(names_, options_, opener_, console_, side, nullptr, nullptr, mode);
  Discard discard;
  Console unheard(console_.outStream(), console_.errStream());
  unheard.forwardTo(&discard);
  PacketSource alone(names_, options_, opener_, unheard, discard, nullptr, nullptr, mode);
  joining.continueFrom(carry);
  joining.open(files_[index]);
  alone.continueFrom(aloneCarry(index));
  // A file that opens for the joining reading and not beside it (it went
  // in between) is read on whole.
  bool besideReads = true;
  try {
    alone.open(files_[index]);
  } catch (const FatalError&) {
    besideReads = false;
  }
  side.fileOpened(joining.huxInterruptCount(), joining.tivInterruptCount());
  PacketReader& reader = joining.reader();
  PacketReader& beside = alone.reader();
  while (joining.step()) {
    packetsRead_ = joining.packetsRead();
    const bool accepted = reader.huxStatus.status == kDecodeAccepted || reader.tivStatus.status == kDecodeAccepted;
    // Both readers are compared as the packet left them, before the timing
    // side takes its samples; agreeing at a packet the reading thread handed
    // over, its records after it are the file's.
    bool agreed = false;
    if (besideReads) {
      besideReads = alone.step() && joining.packetNumber() < kJoinPackets;
      agreed = accepted && besideReads && sameReading(joining, alone);
      emptyAccepted(beside.tivStatus, beside.tivSamples);
      emptyAccepted(beside.huxStatus, beside.huxSamples);
    }
    if (accepted) side.packet(reader, joining.packetNumber());
    if (agreed) return playThrough(reading, side, kFileEnd, joining.packetNumber(), fileEnd);
  }
  const FileReadout readout = joining.finish();
  side.readSoFar(joining.packetsRead());
  side.fileEnded(readout);
  // The reading thread's records of the file are passed over.
  FileEnd passed;
  if (!playThrough(reading, side, kFileEnd, INT32_MAX, passed)) return false;
  fileEnd.packetsRead = joining.packetsRead();
  fileEnd.readout = readout;
  fileEnd.carry = joining.carry();
  return true;
}

void ScanReadAhead::rethrowFailure(Reading& reading, TimingSide& side) {
  reading.thread.join();
  side.readSoFar(reading.failedAfter);
  // A reading's records end early only where it failed.
  if (reading.failure) std::rethrow_exception(reading.failure);
}

void ScanReadAhead::play(TimingSide& side) {
  Reading* failed = nullptr;
  try {
    FileEnd fileEnd;
    for (int i = 0; i < fileCount_ && !failed; ++i) {
      Reading& reading = *readings_[static_cast<size_t>(i) % readings_.size()];
      const SourceCarry carry = fileEnd.carry;
      // The first file, and every file of a single reading, is read as the
      // pass reads it.
      const bool joined = i > 0 && readings_.size() > 1;
      const bool whole = joined ? playThrough(reading, side, kFileOpened, 0, fileEnd) &&
                                      join(i, reading, side, carry, fileEnd)
                                : playThrough(reading, side, kFileEnd, 0, fileEnd);
      if (!whole) failed = &reading;
    }
  } catch (...) {
    // The timing side (or the joining reading) failed at a packet: the
    // record counts the packets read up to it.
    side.readSoFar(packetsRead_);
    throw;
  }
  if (failed) rethrowFailure(*failed, side);
  for (const auto& reading : readings_) reading->thread.join();
}
