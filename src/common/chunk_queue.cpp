/*
 * Passes byte chunks from one producer thread to one consumer thread. The constructor puts every
 * pool chunk on the free list. handOver copies the producer's staging chunk into a free chunk and
 * queues it. next and done take queued chunks in order and give them back, and finish and stop end
 * the exchange. The lists and flags change only under mutex_; ready_ wakes the consumer and freed_
 * wakes the producer. The line helpers lay each console line as a record: a kind byte, a LineHead,
 * the text, then a zero byte.
 */
#include "common/chunk_queue.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "common/fatal_error.h"

void ChunkQueue::allocate(Chunk& chunk) {
  // Left unwritten: a pool takes memory only for the chunks it comes to use.
  chunk.storage = std::make_unique_for_overwrite<std::byte[]>(kChunkBytes + kAlignment);
  const auto start = reinterpret_cast<uintptr_t>(chunk.storage.get());
  // Skips the fewest bytes that make `bytes` a multiple of kAlignment. If kAlignment were 64 and
  // start % 64 were 40, it would skip 24 bytes. An aligned start skips 0, thanks to the outer
  // modulo.
  chunk.bytes = chunk.storage.get() + ((kAlignment - start % kAlignment) % kAlignment);
}

ChunkQueue::ChunkQueue(int chunks) {
  chunks_.resize(static_cast<size_t>(chunks));
  // The default pool of 64 chunks gives 32. A pool of 1 chunk gives 0, so any queued chunk wakes a
  // waiting consumer.
  wakeAt_ = std::min(chunks_.size() / 2, kWakeChunks);
  full_.reserve(chunks_.size());
  free_.reserve(chunks_.size());
  for (Chunk& chunk : chunks_) {
    allocate(chunk);
    free_.push_back(&chunk);
  }
  allocate(staging_);
}

void ChunkQueue::handOver() {
  std::unique_lock<std::mutex> lock(mutex_);
  if (stopped_) throw FatalError(0);
  if (free_.empty()) {
    // With no free chunk the producer is about to wait, so a waiting consumer is woken even below
    // wakeAt_; otherwise each side could wait for the other.
    if (consumerWaiting_) ready_.notify_one();
    producerWaiting_ = true;
    freed_.wait(lock, [this] { return !free_.empty() || stopped_; });
    producerWaiting_ = false;
    if (stopped_) throw FatalError(0);
  }
  Chunk* chunk = free_.back();
  free_.pop_back();
  // The copy runs unlocked: the chunk is the producer's until it is queued.
  lock.unlock();
  std::memcpy(chunk->bytes, staging_.bytes, staging_.used);
  chunk->used = staging_.used;
  staging_.used = 0;
  lock.lock();
  full_.push_back(chunk);
  if (consumerWaiting_ && full_.size() >= wakeAt_) ready_.notify_one();
}

void ChunkQueue::finish() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopped_ || ending_) return;
  }
  try {
    handOver();
  } catch (const FatalError&) {
    return;  // stopped: the side that stopped tells why
  }
  std::lock_guard<std::mutex> lock(mutex_);
  ending_ = true;
  ready_.notify_one();
}

const ChunkQueue::Chunk* ChunkQueue::next() {
  std::unique_lock<std::mutex> lock(mutex_);
  if (full_.empty() && !stopped_ && !ending_) {
    consumerWaiting_ = true;
    ready_.wait(lock, [this] { return stopped_ || ending_ || !full_.empty(); });
    consumerWaiting_ = false;
  }
  // After stop(), chunks still queued are dropped. After finish(), the queue drains before null is
  // returned.
  if (stopped_ || full_.empty()) return nullptr;
  Chunk* chunk = full_.front();
  full_.erase(full_.begin());
  return chunk;
}

void ChunkQueue::done(const Chunk* chunk) {
  std::lock_guard<std::mutex> lock(mutex_);
  // The pool's own chunk, given back: the pointer came from it.
  free_.push_back(const_cast<Chunk*>(chunk));
  if (producerWaiting_) freed_.notify_one();
}

void ChunkQueue::stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopped_ = true;
  }
  ready_.notify_one();
  freed_.notify_one();
}

namespace {

struct LineHead {
  const char* format = nullptr;
  size_t length = 0;
};

}  // namespace

void queueLine(ChunkQueue& queue, uint8_t kind, const char* format, const char* text, size_t length) {
  const size_t room = ChunkQueue::kChunkBytes - 1 - sizeof(LineHead);
  // A do-while, so an empty line still queues one record whose length is 0.
  do {
    const size_t piece = length < room ? length : room;
    std::byte* at = queue.reserve(1 + sizeof(LineHead) + piece + 1);
    at = putField(at, kind);
    at = putField(at, LineHead{format, piece});
    std::memcpy(at, text, piece);
    at[piece] = std::byte{0};
    text += piece;
    length -= piece;
  } while (length > 0);
}

const std::byte* printQueuedLine(const std::byte* at, bool toErr, Console& console) {
  LineHead head;
  at = takeField(at, head);
  console.print(toErr, head.format, reinterpret_cast<const char*>(at), head.length);
  // Steps past the text and its trailing zero byte.
  return at + head.length + 1;
}

const std::byte* skipQueuedLine(const std::byte* at) {
  LineHead head;
  at = takeField(at, head);
  return at + head.length + 1;
}
