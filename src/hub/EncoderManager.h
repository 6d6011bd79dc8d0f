#pragma once
// The hub: owns every device, listener and sender, the source and camera lists, the lens
// maps and the delay line, and runs the hub thread that samples and releases.
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Camera.h"
#include "EncoderObject.h"
#include "GroupInterface.h"
#include "Kettlefin1Listener.h"
#include "LensMapStore.h"
#include "Mirva2Listener.h"
#include "Mirva2Sender.h"
#include "OakhollowUsb.h"
#include "OscSender.h"
#include "Outputer.h"
#include "Sample.h"
#include "SampleSink.h"
#include "WaitingChoices.h"
#include "ofParameter.h"
#include "ofThread.h"

class EncoderManager : public ofThread {
public:
    EncoderManager();
    // Stops and joins the hub thread and the two USB threads before any member goes.
    ~EncoderManager() override;

    void setup();
    void threadedFunction() override;
    // One pass of the hub thread (callable directly in tests, with the thread not started).
    void pass();
    void sample(uint64_t now);
    // Main thread: reloads the lens maps, every source keeping the map it had chosen by
    // name (its position moves with it). A source whose map is gone from the folder, or
    // whose position named no map (outside the store as it was), gets "None", with a
    // console line; one gone by name keeps that name (waitingChoices), and takes the map
    // again at a reload that finds it.
    void reloadLensMaps();
    // The console line of a source whose lens map of that name is not in the folder.
    static std::string mapMissingLine(const std::string& map, const std::string& source);

    // Main-thread readers of the source list go through these; the hub thread is its only
    // writer and reads it without the lock.
    std::vector<EncoderObject*> sourcesSnapshot() const;
    std::vector<std::string> sourceNames() const;
    size_t sourceCount() const;
    std::string getLastTimecode() const;

    std::vector<std::unique_ptr<EncoderObject>> encoders;  // appended under encodersMutex
    std::vector<Camera> cameras;                           // guarded by camerasMutex
    ofParameter<float> outputDelay;
    LensMapStore lensMapStore;
    OscSender oscSender;
    // One queue per camera name. Each entry is the batch of samples that the cameras of that
    // name gave at one instant, so cameras sharing a name add one entry per instant and one
    // entry leaves per due time: the queue stays bounded and every camera's samples are sent.
    // A batch leaves with its own instant's due time, so a queue opened while due times are
    // pending waits for its own. A release drops a queue once it is empty and no camera fed it
    // at the latest instant.
    struct Batch {
        uint64_t instant = 0;  // the number of the instant that made it
        std::vector<Sample> samples;
    };
    struct DelayQueue {
        std::deque<Batch> batches;
        uint64_t lastInstant = 0;  // the instant that opened the newest batch
    };
    std::map<std::string, DelayQueue> delayQueues;
    // One per instant, oldest first: the front belongs to instant instantCount - size() + 1.
    std::deque<uint64_t> dueTimes;
    uint64_t lastSampleTime = 0;
    Outputer outputer;
    Mirva2Sender mirva2Sender;
    Mirva2Listener mirva2Listener;
    // The group sockets' interface: set-up on the main thread, then the hub thread's.
    GroupInterface groupInterface;
    Kettlefin1Listener kettlefin1Listener;
    OakhollowUsb oakhollowUsb;
    int lastUsbCount = 0;
    int lastKettlefinCount = 0;
    std::string lastTimecode;  // guarded by timecodeMutex

    // Saved choices whose source has not appeared yet (guarded by waitingMutex). The settings
    // load fills it and the save reads it on the main thread; the hub applies it as sources
    // appear; an operator's pick and a camera's removal change it.
    WaitingChoices waitingChoices;

    mutable std::mutex encodersMutex;
    mutable std::mutex camerasMutex;
    mutable std::mutex timecodeMutex;
    mutable std::mutex waitingMutex;  // taken before camerasMutex or encodersMutex, never inside them

    // Seams: the clock, the set-up wait and where released samples go.
    std::function<uint64_t()> clock;
    std::function<void(std::chrono::nanoseconds)> setupWait;
    SampleSink* mirva2Output;
    SampleSink* oscOutput;

private:
    bool isListed(const std::string& name) const;
    void appendSource(const EncoderObject& device);
    void mergeMirva2();
    void mergeUsb();
    void mergeKettlefin();
    void applyWaitingChoices();
    void sampleIfDue();
    void releaseIfDue();
    int32_t readSource(ofParameter<int>& sourceIndex, int sourceCount, int& sourceUsed);
    float mapValue(const LensMapStore::Maps& maps, int sourceIndex, int32_t raw) const;

    uint64_t instantCount = 0;  // hub thread only: numbers the sampling instants
    size_t waitingCheckedUpTo = 0;  // hub thread only: sources before it were offered to waitingChoices
};
