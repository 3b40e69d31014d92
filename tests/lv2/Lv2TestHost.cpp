/*
 * Implements the test host: a URI map, a temporary search folder, a lilv world loaded from that
 * folder alone, and an instance whose ports point at this host's buffers. A world must outlive its
 * instances, which keep a reference to it and use its URI map for their features and states.
 * Control values pass through shared memory: the tests and restoreState write the controls, and
 * the plug-in reads them at its next run. Audio ports are connected block by block in process().
 */
#include "Lv2TestHost.h"

#include <lv2/atom/atom.h>
#include <lv2/core/lv2.h>
#include <lv2/state/state.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace keldra::test
{

// The features point into this object: the list to the features, those to the map structs, and
// these back to the object. It therefore has to stay at one address for as long as a plug-in holds
// them.
UridMap::UridMap()
{
    mapData = { this, [](LV2_URID_Map_Handle self, const char* uri) { return static_cast<UridMap*>(self)->map(uri); } };
    unmapData = { this,
                  [](LV2_URID_Unmap_Handle self, LV2_URID urid) { return static_cast<UridMap*>(self)->unmap(urid); } };
    mapFeature = { LV2_URID__map, &mapData };
    unmapFeature = { LV2_URID__unmap, &unmapData };
    featureList = { &mapFeature, &unmapFeature, nullptr };
}

LV2_URID UridMap::map(const char* uri)
{
    const std::lock_guard<std::mutex> guard(lock);
    // Ids count from 1, since 0 is no valid URID in LV2. The first URI gets 1 and is kept at
    // uris[0], the next gets 2. For a URI already known emplace adds nothing and the earlier id is
    // returned.
    const auto [entry, added] = ids.emplace(uri, static_cast<LV2_URID>(uris.size() + 1));
    if (added)
        uris.emplace_back(uri);
    return entry->second;
}

const char* UridMap::unmap(LV2_URID urid)
{
    const std::lock_guard<std::mutex> guard(lock);
    // Id 2 reads uris[1]; 0 and ids not yet given out yield null.
    return urid >= 1 && urid <= uris.size() ? uris[urid - 1].c_str() : nullptr;
}

Lv2SearchFolder::Lv2SearchFolder()
{
    namespace fs = std::filesystem;
    // mkdtemp replaces the X's in this very string, so afterwards it holds the new folder's name.
    std::string pattern = (fs::temp_directory_path() / "keldra-lv2-path-XXXXXX").string();
    folder = ::mkdtemp(pattern.data()) != nullptr ? pattern : std::string();
    // The link keeps the bundle folder's own name.
    fs::create_directory_symlink(KELDRA_LV2_BUNDLE, fs::path(folder) / fs::path(KELDRA_LV2_BUNDLE).filename());
    fs::create_directory_symlink(KELDRA_LV2_CORE_BUNDLE, fs::path(folder) / "core.lv2");
}

Lv2SearchFolder::~Lv2SearchFolder()
{
    // remove_all deletes the links without following them, so the built bundle stays. The error
    // code keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

Lv2World::Lv2World() : world(lilv_world_new())
{
    LilvNode* path = lilv_new_string(world, folder.path().c_str());
    // Has to precede the loading, which would otherwise search the machine's usual LV2 folders.
    lilv_world_set_option(world, LILV_OPTION_LV2_PATH, path);
    lilv_node_free(path);
    lilv_world_load_all(world);
    found = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world), uri(KELDRA_LV2_URI));
}

Lv2World::~Lv2World()
{
    // The nodes were made in this world, so they go before it. The search folder, a member, is
    // removed only after this body has run.
    for (auto& [text, node] : nodes)
        lilv_node_free(node);
    lilv_world_free(world);
}

const LilvNode* Lv2World::uri(const std::string& text)
{
    // A new entry starts out null and is filled once; later calls return the same node, so callers
    // must not free it.
    auto& node = nodes[text];
    if (node == nullptr)
        node = lilv_new_uri(world, text.c_str());
    return node;
}

// On an early return the instance stays null, and valid() reports it.
Lv2Instance::Lv2Instance(Lv2World& hostWorld, double sampleRate) : world(hostWorld)
{
    const auto* plugin = world.plugin();
    if (plugin == nullptr)
        return;
    instance = lilv_plugin_instantiate(plugin, sampleRate, world.urids().features());
    if (instance == nullptr)
        return;

    // Every control at its default, as a host starts; the ports found by
    // symbol in the bundle's description.
    const auto& table = vmkd::parameterTable();
    for (size_t i = 0; i < table.size(); ++i)
    {
        LilvNode* symbol = lilv_new_string(world.get(), table[i].id);
        if (const auto* port = lilv_plugin_get_port_by_symbol(plugin, symbol))
        {
            LilvNode* def = nullptr;
            lilv_port_get_range(plugin, port, &def, nullptr, nullptr);
            // Set before connecting, so the plug-in finds the default there from its first run. A
            // port without a default starts at 0.
            controls[i] = def != nullptr ? lilv_node_as_float(def) : 0.0f;
            lilv_node_free(def);
            lilv_instance_connect_port(instance, lilv_port_get_index(plugin, port), &controls[i]);
        }
        lilv_node_free(symbol);
    }
    const auto connectDesignated = [&](const char* designation, const char* direction, float* data) {
        const auto* port = lilv_plugin_get_port_by_designation(plugin, world.uri(direction), world.uri(designation));
        if (port != nullptr)
            lilv_instance_connect_port(instance, lilv_port_get_index(plugin, port), data);
    };
    connectDesignated(LV2_CORE__enabled, LV2_CORE__InputPort, &enabledValue);
    connectDesignated(LV2_CORE__latency, LV2_CORE__OutputPort, &latencyValue);

    // Gathered in index order, so entry c of the inputs and entry c of the outputs are the same
    // channel.
    for (uint32_t i = 0; i < lilv_plugin_get_num_ports(plugin); ++i)
    {
        const auto* port = lilv_plugin_get_port_by_index(plugin, i);
        if (lilv_port_is_a(plugin, port, world.uri(LV2_CORE__AudioPort)))
            (lilv_port_is_a(plugin, port, world.uri(LV2_CORE__InputPort)) ? audioInputs : audioOutputs).push_back(i);
    }
    lilv_instance_activate(instance);
}

Lv2Instance::~Lv2Instance()
{
    // The constructor may have given up before there was an instance.
    if (instance == nullptr)
        return;
    lilv_instance_deactivate(instance);
    lilv_instance_free(instance);
}

void Lv2Instance::run(uint32_t frames)
{
    // The block size equals the length, so this is a single run, even for 0 frames. The output is
    // dropped.
    std::vector<std::vector<float>> audio(2, std::vector<float>(frames, 0.0f));
    process(audio, frames);
}

void Lv2Instance::process(std::vector<std::vector<float>>& audio, size_t blockSize)
{
    const size_t frames = audio.front().size();
    // 1000 frames in blocks of 512 run as 512 and then 488. With no frames the loop still runs
    // once, with a length of 0, and breaks. Otherwise blockSize must be above 0, or start would
    // not advance.
    for (size_t start = 0; start < frames || frames == 0; start += blockSize)
    {
        const size_t length = std::min(blockSize, frames - start);
        // In place: each channel's input and output share the host's buffer.
        for (size_t c = 0; c < audioInputs.size() && c < audio.size(); ++c)
        {
            lilv_instance_connect_port(instance, audioInputs[c], audio[c].data() + start);
            lilv_instance_connect_port(instance, audioOutputs[c], audio[c].data() + start);
        }
        lilv_instance_run(instance, static_cast<uint32_t>(length));
        if (frames == 0)
            break;
    }
}

std::string Lv2Instance::saveState(Ports ports)
{
    auto& urids = world.urids();
    // The callback below captures nothing and gets only this object, so the choice is passed to it
    // through a member, which is set back afterwards.
    savingPorts = ports;
    LilvState* state = lilv_state_new_from_instance(
        world.plugin(), instance, urids.mapFeatureData(), nullptr, nullptr, nullptr, nullptr,
        [](const char* symbol, void* self, uint32_t* size, uint32_t* type) -> const void* {
            auto& host = *static_cast<Lv2Instance*>(self);
            if (host.savingPorts == Ports::left)
                return nullptr;
            const auto& table = vmkd::parameterTable();
            for (size_t i = 0; i < table.size(); ++i)
                if (std::strcmp(symbol, table[i].id) == 0)
                {
                    *size = sizeof(float);
                    *type = host.world.urids().map(LV2_ATOM__Float);
                    return &host.controls[i];
                }
            if (std::strcmp(symbol, "enabled") == 0)
            {
                *size = sizeof(float);
                *type = host.world.urids().map(LV2_ATOM__Float);
                return &host.enabledValue;
            }
            return nullptr;
        },
        this, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, urids.features());
    savingPorts = Ports::saved;
    char* text = lilv_state_to_string(world.get(), urids.mapFeatureData(), urids.unmapFeatureData(), state,
                                      "urn:keldra:test-state", nullptr);
    // lilv allocated the text, so it is copied and then released with lilv_free. A failed
    // conversion gives an empty string.
    std::string result = text != nullptr ? text : "";
    lilv_free(text);
    lilv_state_free(state);
    return result;
}

void Lv2Instance::restoreState(const std::string& text)
{
    auto& urids = world.urids();
    // The types in the state become ids of this world's map, which the callback compares with the
    // float's id.
    LilvState* state = lilv_state_new_from_string(world.get(), urids.mapFeatureData(), text.c_str());
    lilv_state_restore(
        state, instance,
        [](const char* symbol, void* self, const void* value, uint32_t size, uint32_t type) {
            auto& host = *static_cast<Lv2Instance*>(self);
            // Anything but a float is passed over, and the control keeps its value.
            if (type != host.world.urids().map(LV2_ATOM__Float) || size != sizeof(float))
                return;
            float v = 0.0f;
            std::memcpy(&v, value, sizeof(float));
            const auto& table = vmkd::parameterTable();
            for (size_t i = 0; i < table.size(); ++i)
                if (std::strcmp(symbol, table[i].id) == 0)
                    host.controls[i] = v;
            if (std::strcmp(symbol, "enabled") == 0)
                host.enabledValue = v;
        },
        this, 0, urids.features());
    lilv_state_free(state);
}

} // namespace keldra::test
