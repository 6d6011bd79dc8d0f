#pragma once
// Where released samples go: the two senders, or a recording sink in tests.
#include "Sample.h"

class SampleSink {
public:
    virtual ~SampleSink() = default;
    virtual void send(Sample sample) = 0;
};
