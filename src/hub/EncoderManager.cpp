#include "EncoderManager.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <thread>

#include "ofUtils.h"

EncoderManager::EncoderManager()
    : clock(&ofGetElapsedTimeMicros),
      setupWait([](std::chrono::nanoseconds d) { std::this_thread::sleep_for(d); }),
      mirva2Output(&mirva2Sender),
      oscOutput(&oscSender) {}

EncoderManager::~EncoderManager() {
    waitForThread(true);
    oakhollowUsb.stop();
}

void EncoderManager::setup() {
    lensMapStore.reload();

    auto none = std::make_unique<EncoderObject>();
    none->name = "None";
    {
        std::lock_guard<std::mutex> lock(encodersMutex);
        encoders.push_back(std::move(none));
    }

    oakhollowUsb.usbListener.startThread();
    setupWait(std::chrono::nanoseconds(2000000000));
    oakhollowUsb.refresh();
    // Listed now, on this thread, before the hub thread starts: the settings load that follows
    // the set-up assigns cameras and lens maps to these sources by position and by name.
    mergeUsb();
    oakhollowUsb.startThread();

    kettlefin1Listener.start();

    outputDelay.setName("Output Delay");
    outputDelay.set(0);
    outputDelay.setMax(1);
    outputDelay.setMin(0);

    // "0.0.0.0" unless the start took a saved adapter (NetworkAdapterSelector::takeSavedAtStart),
    // and every interface where this machine cannot use that one; a chosen address that goes
    // away while the hub thread runs takes the group to every interface too (GroupInterface).
    groupInterface.open(mirva2Sender, mirva2Listener, mirva2Sender.adapterSelector.selectedIP.get());
    oscSender.setup();

    startThread();
}

namespace {

// Between two passes the hub lets the processor breathe without giving it away. On Linux
// since 6.6 (EEVDF) sched_yield, and so std::this_thread::yield, moves the yielding thread a
// whole slice (about 3 ms) back whenever another thread is ready on its processor: a loop
// that yields after every pass then gets one pass per slice of its neighbour, and a 1 ms
// sampling period collapses to a few hundred instants a second (bench/HubSamplingBench.cpp,
// HubThreadBesideBusyThread). A spin-wait hint lets a sibling hardware thread run instead;
// the scheduler still shares the processor with other threads at its own pace.
inline void relax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__) || defined(__arm__)
    asm volatile("yield");
#endif
}

}  // namespace

void EncoderManager::threadedFunction() {
    while (isThreadRunning()) {
        pass();
        relax();
    }
}

void EncoderManager::pass() {
    mirva2Listener.update();
    mergeMirva2();
    mergeUsb();
    if (kettlefin1Listener.linkOpen) kettlefin1Listener.update();
    mergeKettlefin();
    applyWaitingChoices();
    sampleIfDue();
    releaseIfDue();
}

bool EncoderManager::isListed(const std::string& name) const {
    for (const auto& e : encoders)
        if (e->name == name) return true;
    return false;
}

void EncoderManager::appendSource(const EncoderObject& device) {
    auto copy = std::make_unique<EncoderObject>(device);
    std::lock_guard<std::mutex> lock(encodersMutex);
    encoders.push_back(std::move(copy));
}

void EncoderManager::mergeMirva2() {
    if (!mirva2Listener.newDevicesPending || mirva2Listener.newDeviceKeys.empty()) return;
    for (const auto& key : mirva2Listener.newDeviceKeys) {
        auto it = mirva2Listener.devices.find(key);
        if (it != mirva2Listener.devices.end()) appendSource(it->second);
    }
    mirva2Listener.newDeviceKeys.clear();
    mirva2Listener.newDevicesPending = false;
}

void EncoderManager::mergeUsb() {
    std::lock_guard<std::mutex> lock(oakhollowUsb.devicesMutex);
    int count = static_cast<int>(oakhollowUsb.devices.size());
    if (count <= lastUsbCount) return;
    for (const Oakhollow& record : oakhollowUsb.devices)
        if (!isListed(record.name)) appendSource(record);
    lastUsbCount = count;
}

void EncoderManager::mergeKettlefin() {
    std::lock_guard<std::mutex> lock(kettlefin1Listener.devicesMutex);
    int count = static_cast<int>(kettlefin1Listener.devices.size());
    if (count <= lastKettlefinCount) return;
    for (int i = lastKettlefinCount; i < count; ++i) {
        const Kettlefin1& device = kettlefin1Listener.devices[i];
        if (!isListed(device.name)) appendSource(device);
    }
    lastKettlefinCount = count;
}

// After the merges, whose device and list locks are released by now. The hub is the only
// writer of the list and reads it without encodersMutex.
void EncoderManager::applyWaitingChoices() {
    if (waitingCheckedUpTo >= encoders.size()) return;
    std::vector<std::string> lines;
    {
        // Held across the sets, so an operator's pick (taken under it too) either comes
        // after and stands, or comes first and has dropped the waiting choice.
        std::lock_guard<std::mutex> waitLock(waitingMutex);
        std::vector<std::pair<size_t, WaitingChoices::Taken>> found;
        for (; waitingCheckedUpTo < encoders.size(); ++waitingCheckedUpTo) {
            WaitingChoices::Taken taken = waitingChoices.take(encoders[waitingCheckedUpTo]->name);
            if (!taken.empty()) found.emplace_back(waitingCheckedUpTo, std::move(taken));
        }
        if (found.empty()) return;
        // The maps are read under camerasMutex, where a reload publishes them and moves the
        // choices: the position set here is that of the set in use.
        std::lock_guard<std::mutex> lock(camerasMutex);
        std::shared_ptr<const LensMapStore::Maps> maps = lensMapStore.snapshot();
        for (const auto& entry : found) {
            const size_t position = entry.first;
            EncoderObject& source = *encoders[position];
            for (const auto& choice : entry.second.cameras) {
                if (choice.first >= cameras.size()) continue;
                Camera& camera = cameras[choice.first];
                ofParameter<int>& role = choice.second == WaitingChoices::Focus  ? camera.focusSource
                                         : choice.second == WaitingChoices::Iris ? camera.irisSource
                                                                                 : camera.zoomSource;
                role.set(static_cast<int>(position));
                lines.push_back("\"" + camera.name.get() + "\" " + WaitingChoices::roleName(choice.second) +
                                " is on \"" + source.name + "\" again");
            }
            const std::string& map = entry.second.map;
            if (map.empty()) continue;
            int at = 0;  // "None" at 0 is no map's name
            for (size_t i = 1; i < maps->names.size() && at == 0; ++i)
                if (maps->names[i] == map) at = static_cast<int>(i);
            if (at == 0) {
                // Kept by its name for the save, and for a reload that finds the file again.
                waitingChoices.missMap(source.name, map);
                lines.push_back(EncoderManager::mapMissingLine(map, source.name));
                continue;
            }
            source.mapIndex.set(at);
            lines.push_back("\"" + source.name + "\" lens map is \"" + map + "\" again");
        }
    }
    for (const std::string& line : lines) std::cout << line << std::endl;
}

void EncoderManager::sampleIfDue() {
    uint64_t now = clock();
    if (mirva2Listener.timecodeMode) {
        // The text is not interpreted: any change is a new instant.
        if (mirva2Listener.timecode == lastTimecode) return;
        sample(now);
        std::lock_guard<std::mutex> lock(timecodeMutex);
        lastTimecode = mirva2Listener.timecode;
        return;
    }
    uint64_t periodUs = outputer.getPeriodNs() / 1000;
    if (now - lastSampleTime > periodUs) sample(now);
}

int32_t EncoderManager::readSource(ofParameter<int>& sourceIndex, int sourceCount, int& sourceUsed) {
    int s = sourceIndex.get();
    if (s < 0 || s >= sourceCount) {
        s = 0;
        sourceIndex.set(0);
    }
    sourceUsed = s;
    // Before set-up there is not even the placeholder.
    return s < sourceCount ? encoders[s]->value.get() : 0;
}

void EncoderManager::sample(uint64_t now) {
    // A stored or typed delay may lie outside 0..1 or be NaN; keep the due time sane.
    double delay = outputDelay.get();
    if (!(delay >= 0.0)) delay = 0.0;
    if (delay > 1.0) delay = 1.0;
    dueTimes.push_back(now + static_cast<uint64_t>(delay * 1000000.0));
    lastSampleTime = now;

    ++instantCount;

    int sourceCount = static_cast<int>(encoders.size());
    std::lock_guard<std::mutex> lock(camerasMutex);
    // One set of maps for the whole instant, however the GUI reloads meanwhile. Taken under
    // camerasMutex, as a reload publishes the maps with the sources' moved choices.
    std::shared_ptr<const LensMapStore::Maps> maps = lensMapStore.snapshot();
    for (auto& camera : cameras) {
        std::string name = camera.name.get();
        if (name.empty()) continue;
        Sample& s = camera.sample;
        s = Sample();
        s.cameraName = name;
        int focusSource, irisSource, zoomSource;
        s.focusRaw = readSource(camera.focusSource, sourceCount, focusSource);
        s.irisRaw = readSource(camera.irisSource, sourceCount, irisSource);
        s.zoomRaw = readSource(camera.zoomSource, sourceCount, zoomSource);
        s.focusMapped = mapValue(*maps, focusSource, s.focusRaw);
        s.irisMapped = mapValue(*maps, irisSource, s.irisRaw);
        s.zoomMapped = mapValue(*maps, zoomSource, s.zoomRaw);

        DelayQueue& queue = delayQueues[name];
        if (queue.batches.empty() || queue.lastInstant != instantCount) {
            queue.batches.push_back({instantCount, {}});
            queue.lastInstant = instantCount;
        }
        queue.batches.back().samples.push_back(s);
    }
}

std::string EncoderManager::mapMissingLine(const std::string& map, const std::string& source) {
    return "Lens map \"" + map + "\" is no longer in the folder: source \"" + source + "\" maps through None now";
}

void EncoderManager::reloadLensMaps() {
    // The files are read with no lock held.
    std::shared_ptr<const LensMapStore::Maps> fresh = LensMapStore::load();
    std::map<std::string, int> freshPositions;
    for (size_t i = 1; i < fresh->names.size(); ++i) freshPositions.emplace(fresh->names[i], static_cast<int>(i));

    std::vector<std::string> lines;
    std::shared_ptr<const LensMapStore::Maps> old;
    {
        // Held across the moves, so the maps that sources miss by name and the settings load and
        // save see one state.
        std::lock_guard<std::mutex> waitLock(waitingMutex);
        // Taken before camerasMutex, which is never held with encodersMutex. The records never move.
        const std::vector<EncoderObject*> sources = sourcesSnapshot();
        // The hub takes its maps and reads the choices under this lock, so no instant pairs
        // the new maps with the old positions, or the old maps with the new ones.
        std::lock_guard<std::mutex> lock(camerasMutex);
        old = lensMapStore.publish(std::move(fresh));
        // Old position to new; 0 for a map no longer listed.
        std::vector<int> moves(old->names.size(), 0);
        for (size_t i = 1; i < old->names.size(); ++i) {
            auto found = freshPositions.find(old->names[i]);
            if (found != freshPositions.end()) moves[i] = found->second;
        }
        // Every choice is read before any is set, so two entries sharing one parameter move it once.
        std::vector<int> chosen;
        chosen.reserve(sources.size());
        for (const EncoderObject* source : sources) chosen.push_back(source->mapIndex.get());
        for (size_t p = 0; p < sources.size(); ++p) {
            EncoderObject& source = *sources[p];
            const int index = chosen[p];
            if (index == 0) {
                // A map this source chose by name and missed: back in the folder, it is the
                // source's map again.
                const std::string* missed = p > 0 ? waitingChoices.missingMapFor(source.name) : nullptr;
                if (!missed) continue;
                auto found = freshPositions.find(*missed);
                if (found == freshPositions.end()) continue;
                source.mapIndex.set(found->second);
                lines.push_back("\"" + source.name + "\" lens map is \"" + *missed + "\" again");
                waitingChoices.dropMap(source.name);
                continue;
            }
            // A position that named no map (kept from settings) would name whatever map a
            // longer store puts there: it is "None" from now on, as it was in effect.
            const bool named = index > 0 && static_cast<size_t>(index) < moves.size();
            const int moved = named ? moves[index] : 0;
            if (moved != index) source.mapIndex.set(moved);
            // The placeholder's choice is never used: it moves with no line.
            if (moved != 0 || p == 0) continue;
            // Not pointed at some other map in silence. A map gone by name is kept by it, as a
            // map missing at the settings load is.
            if (named) {
                waitingChoices.missMap(source.name, old->names[index]);
                lines.push_back(mapMissingLine(old->names[index], source.name));
            } else {
                lines.push_back("Lens map position " + std::to_string(index) + " names no map: source \"" +
                                source.name + "\" maps through None now");
            }
        }
    }
    for (const std::string& line : lines) std::cout << line << std::endl;
    // The old set goes here, outside the lock, unless a reader still holds it.
}

float EncoderManager::mapValue(const LensMapStore::Maps& maps, int sourceIndex, int32_t raw) const {
    if (sourceIndex == 0) return static_cast<float>(raw);
    int mapIndex = encoders[sourceIndex]->mapIndex.get();
    if (mapIndex == 0) return static_cast<float>(raw);
    return maps.evaluate(mapIndex, raw);
}

void EncoderManager::releaseIfDue() {
    if (dueTimes.empty()) return;
    uint64_t now = clock();
    if (!(now > dueTimes.front())) return;
    // Due times are kept one per instant, oldest first, so the front one is this instant's.
    const uint64_t releasing = instantCount - dueTimes.size() + 1;
    for (auto it = delayQueues.begin(); it != delayQueues.end();) {
        DelayQueue& queue = it->second;
        // Batches are kept oldest first and every older instant has gone already, so the front
        // batch is this instant's or a later one's: a queue opened while due times were pending
        // waits for its own. "Not later" rather than "equal", so that no batch can stay behind.
        if (!queue.batches.empty() && queue.batches.front().instant <= releasing) {
            for (const Sample& s : queue.batches.front().samples) {
                mirva2Output->send(s);
                oscOutput->send(s);
            }
            queue.batches.pop_front();
        }
        // Names change on every keystroke in the Cameras window. A queue that no camera fed
        // at the latest instant and that has nothing left to send belongs to no camera now;
        // dropping it keeps the walk as short as the camera list. Should a camera take the
        // name again, its first sample opens a fresh queue, just as it would an empty one.
        if (queue.batches.empty() && queue.lastInstant != instantCount)
            it = delayQueues.erase(it);
        else
            ++it;
    }
    dueTimes.pop_front();
}

std::vector<EncoderObject*> EncoderManager::sourcesSnapshot() const {
    std::lock_guard<std::mutex> lock(encodersMutex);
    std::vector<EncoderObject*> out;
    out.reserve(encoders.size());
    for (const auto& e : encoders) out.push_back(e.get());
    return out;
}

std::vector<std::string> EncoderManager::sourceNames() const {
    std::lock_guard<std::mutex> lock(encodersMutex);
    std::vector<std::string> out;
    out.reserve(encoders.size());
    for (const auto& e : encoders) out.push_back(e->name);
    return out;
}

size_t EncoderManager::sourceCount() const {
    std::lock_guard<std::mutex> lock(encodersMutex);
    return encoders.size();
}

std::string EncoderManager::getLastTimecode() const {
    std::lock_guard<std::mutex> lock(timecodeMutex);
    return lastTimecode;
}
