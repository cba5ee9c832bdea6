// A stretch of a run's output: the module runs from the input's first
// sample, and only the blocks' samples inside the range reach the sink, so
// that each is the sample a run over the whole input gives.
#pragma once

#include "engine/processing.h"
#include "engine/stream_processor.h"

namespace levelhawk_tool {

// Passes `range` of the stream to `inner`, renumbered from 0 and with the
// stream's length the range's; finished once the range has gone by.
class RangeSink : public StreamSink {
 public:
  RangeSink(StreamSink* inner, const OutputRange& range) : m_inner(inner), m_range(range) {}
  void Begin(const StreamInfo& info) override;
  void Consume(const StreamBlock& block) override;
  bool Finished() const override { return !m_range.whole && m_done; }
  bool MayFinishEarly() const override { return !m_range.whole; }

 private:
  StreamSink* m_inner;
  OutputRange m_range;
  bool m_done = false;
  StreamBlock m_part;
};

}  // namespace levelhawk_tool
