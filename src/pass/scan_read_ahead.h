// The scan pass's reading side on threads of its own: PacketSources read
// the files (framing, screening, decoding: the larger half of the scan's
// work) while the pass's timing side places the packets on the calling
// thread, so that both run at once.
//
// With one reading thread it reads every file in the pass's order, the
// files' bytes read ahead on another thread. With several, each reads every
// n-th file on its own, judged by its own packets alone, as if it began the
// pass; play() then joins each file to the one before it: a reading of its
// own reads the file's head again with the boards' clocks the file before
// left (which judge damage at a file's start), beside a reading without
// them, up to the first packet at which both readers stand in the same state
// (sameReading). From there the reading thread's records are the file's; up
// to there the joining reading's own are. A file whose two readings never
// come to agree (their heads dropped different packets, say) is read whole
// on the calling thread.
//
// Contract: each reading thread appends, in its order, records into the
// chunks of a ChunkQueue of its own: every console line its source and the
// input opener print (through a forwarding console), every damage event,
// each file's start and opening, each packet with an accepted board message
// (what the timing side reads of the reader: both boards' statuses,
// counters and sample counts, the last timestamp, the repeat check) and each
// file's readout. play() takes them back in the files' order on the calling
// thread: it prints the lines through the run's console and calls the
// timing side, whose reader (a mirror of the reading thread's) holds exactly
// what the reading thread's held at that packet. The console, the records
// and the counters therefore come out as in a serial pass. The reading
// threads write nothing of the input records (the timing side fills them,
// packetsRead included), so a failure leaves them as a serial pass would: a
// failure of a reading thread is rethrown by play() in its place, after the
// lines it printed; a failure of the timing side stops the reading threads at
// their next hand-over, and the destructor joins them.
#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/chunk_queue.h"
#include "common/console.h"
#include "common/input_file_info.h"
#include "common/pass_observer.h"
#include "common/run_options.h"
#include "input/damage_reporter.h"
#include "input/input_file.h"
#include "input/packet_reader.h"
#include "pass/packet_source.h"

class ScanReadAhead {
 public:
  // What the pass does with what was read, in the reading order. damage():
  // an event the reader reported.
  class TimingSide : public DamageReporter {
   public:
    // File `index` of the pass's order comes next (before it is opened).
    virtual void fileStarted(int index) = 0;
    virtual void fileOpened(int32_t huxInterruptCount, int32_t tivInterruptCount) = 0;
    // The packets read in the current file: at its end, or at the failure
    // that ended the pass.
    virtual void readSoFar(int64_t packetsRead) = 0;
    // A packet in which the reader accepted a board message.
    virtual void packet(PacketReader& reader, int32_t packetNumber) = 0;
    virtual void fileEnded(const FileReadout& readout) = 0;
  };

  // Starts `readers` threads (at least 1) reading files[0..fileCount-1]
  // (their validated fields are read, never written); the opener prints on
  // the reading threads' consoles while they open files. observer, when
  // given, is told of each file and of the bytes read.
  ScanReadAhead(const InputFileInfo* files, int fileCount, const std::vector<std::string>& names,
                const RunOptions& options, InputOpener& opener, Console& console, PassObserver* observer,
                int readers = 1);
  ~ScanReadAhead();
  ScanReadAhead(const ScanReadAhead&) = delete;
  ScanReadAhead& operator=(const ScanReadAhead&) = delete;

  // Hands every record to the timing side and the console, file by file;
  // rethrows a reading thread's failure in its place.
  void play(TimingSide& side);

 private:
  class Reading;
  struct FileEnd;

  void stopReadings();
  // The reading threads: every file in order, or every n-th from `first`.
  void readInOrder(Reading& reading);
  void readAlone(Reading& reading, int first);
  void readFile(PacketSource& source, Reading& reading, int index, int64_t& packetsRead);
  // What a file read on its own starts from: no file before it.
  SourceCarry aloneCarry(int index) const;
  // Plays the reading's records through the next one of kind `last`
  // (kFileOpened or kFileEnd), passing over those up to and including the
  // packet numbered skipThrough (0: none); false when they end before it.
  bool playThrough(Reading& reading, TimingSide& side, uint8_t last, int32_t skipThrough, FileEnd& end);
  // Joins file `index`, whose records were played through its opening, to
  // the file before, which left `carry`; false when its records end early.
  bool join(int index, Reading& reading, TimingSide& side, const SourceCarry& carry, FileEnd& end);
  void rethrowFailure(Reading& reading, TimingSide& side);

  const InputFileInfo* files_;
  int fileCount_;
  const std::vector<std::string>& names_;
  const RunOptions& options_;
  InputOpener& opener_;
  Console& console_;
  PassObserver* observer_;
  Console& openerBefore_;
  std::mutex openLock_;  // the opener is shared by every reading

  std::vector<std::unique_ptr<Reading>> readings_;

  std::unique_ptr<PacketReader> mirror_;  // the timing side's view of the reader
  int64_t packetsRead_ = 0;  // in its file, up to the packet the timing side was last given
};
