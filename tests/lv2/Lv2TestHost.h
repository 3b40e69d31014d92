#pragma once

#include "dsp/ParameterTable.h"

#include <lilv/lilv.h>
#include <lv2/urid/urid.h>

#include <array>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// A small LV2 host on lilv, the library the LV2 world's own tools and many
// hosts are built on: it finds the built bundle in a search folder of its
// own (beside the LV2 vocabularies it describes itself in, and nothing
// else of the machine's), instantiates it and drives its ports.
namespace keldra::test
{

class UridMap
{
public:
    UridMap();
    LV2_URID map(const char* uri);
    const char* unmap(LV2_URID urid);

    LV2_URID_Map* mapFeatureData() { return &mapData; }
    LV2_URID_Unmap* unmapFeatureData() { return &unmapData; }
    // urid:map and urid:unmap, null-terminated, for instantiation and state.
    const LV2_Feature* const* features() const { return featureList.data(); }

private:
    std::mutex lock;
    std::map<std::string, LV2_URID> ids;
    std::vector<std::string> uris;
    LV2_URID_Map mapData {};
    LV2_URID_Unmap unmapData {};
    LV2_Feature mapFeature {}, unmapFeature {};
    std::array<const LV2_Feature*, 3> featureList {};
};

// The folder a host and lilv's tools are given as LV2_PATH: the built
// bundle and the LV2 core vocabulary, linked in. Removed with the object.
class Lv2SearchFolder
{
public:
    Lv2SearchFolder();
    ~Lv2SearchFolder();
    Lv2SearchFolder(const Lv2SearchFolder&) = delete;
    Lv2SearchFolder& operator=(const Lv2SearchFolder&) = delete;

    const std::string& path() const { return folder; }

private:
    std::string folder;
};

class Lv2World
{
public:
    Lv2World();
    ~Lv2World();
    Lv2World(const Lv2World&) = delete;
    Lv2World& operator=(const Lv2World&) = delete;

    LilvWorld* get() const { return world; }
    // Ours, by its URI; null when the world does not hold it.
    const LilvPlugin* plugin() const { return found; }
    // A node for the URI, owned by the world object.
    const LilvNode* uri(const std::string& text);
    UridMap& urids() { return urid; }
    const std::string& searchPath() const { return folder.path(); }

private:
    Lv2SearchFolder folder;
    UridMap urid;
    LilvWorld* world = nullptr;
    const LilvPlugin* found = nullptr;
    std::map<std::string, LilvNode*> nodes;
};

// One instance with the host's buffers for its control ports, activated.
class Lv2Instance
{
public:
    Lv2Instance(Lv2World& world, double sampleRate);
    ~Lv2Instance();
    Lv2Instance(const Lv2Instance&) = delete;
    Lv2Instance& operator=(const Lv2Instance&) = delete;

    bool valid() const { return instance != nullptr; }

    // The host's value of a parameter's control port.
    float& control(vmkd::ParameterIndex index) { return controls[static_cast<size_t>(index)]; }
    float& enabled() { return enabledValue; }
    float latency() const { return latencyValue; }

    // Runs the plug-in over the frames, in blocks of `blockSize`; `audio`
    // holds two channels, processed in place. Allocates nothing.
    void process(std::vector<std::vector<float>>& audio, size_t blockSize);
    // One block of silence.
    void run(uint32_t frames);

    // The host's state of the instance, as a session keeps it: the control
    // ports' values and the plug-in's own, in Turtle. Without the ports, it
    // reads none of the host's buffers, which another thread may be writing.
    enum class Ports
    {
        saved,
        left
    };
    std::string saveState(Ports ports = Ports::saved);
    // Restores a saved state the way a host loading a session does: the
    // plug-in's own, then the control ports.
    void restoreState(const std::string& state);

private:
    Lv2World& world;
    LilvInstance* instance = nullptr;
    std::array<float, vmkd::parameterCount> controls {};
    float enabledValue = 1.0f;
    float latencyValue = -1.0f;
    std::vector<uint32_t> audioInputs, audioOutputs;
    Ports savingPorts = Ports::saved;
};

} // namespace keldra::test
