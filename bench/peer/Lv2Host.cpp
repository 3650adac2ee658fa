#include "bench/peer/Lv2Host.h"

#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>
#include <lv2/worker/worker.h>

#include <cmath>
#include <cstring>
#include <map>
#include <stdexcept>

namespace crnbench {

namespace {
constexpr std::size_t kAtomCapacity = 8192;
}

struct Lv2Host::State {
  std::map<std::string, LV2_URID> ids;
  LV2_URID_Map map{this, &State::mapUri};
  LV2_Worker_Schedule schedule{this, &State::scheduleWork};
  const LV2_Worker_Interface* worker = nullptr;
  LV2_Handle handle = nullptr;
  std::int32_t minBlock = 1, maxBlock = 0, nominalBlock = 0;
  float rate = 0;
  std::vector<LV2_Options_Option> options;
  LV2_Feature mapFeature{LV2_URID__map, &map};
  LV2_Feature scheduleFeature{LV2_WORKER__schedule, &schedule};
  LV2_Feature boundedFeature{LV2_BUF_SIZE__boundedBlockLength, nullptr};
  LV2_Feature optionsFeature{LV2_OPTIONS__options, nullptr};
  const LV2_Feature* features[5] = {&mapFeature, &scheduleFeature, &boundedFeature,
                                    &optionsFeature, nullptr};

  LV2_URID id(const char* uri) { return mapUri(this, uri); }
  static LV2_URID mapUri(LV2_URID_Map_Handle h, const char* uri) {
    auto* s = static_cast<State*>(h);
    auto [it, added] = s->ids.emplace(uri, static_cast<LV2_URID>(s->ids.size() + 1));
    return it->second;
  }
  static LV2_Worker_Status respond(LV2_Worker_Respond_Handle h, uint32_t size, const void* data) {
    auto* s = static_cast<State*>(h);
    if (s->worker != nullptr && s->worker->work_response != nullptr)
      return s->worker->work_response(s->handle, size, data);
    return LV2_WORKER_SUCCESS;
  }
  // Work runs at once on the calling thread: an offline host's worker.
  static LV2_Worker_Status scheduleWork(LV2_Worker_Schedule_Handle h, uint32_t size,
                                        const void* data) {
    auto* s = static_cast<State*>(h);
    if (s->worker == nullptr || s->handle == nullptr) return LV2_WORKER_ERR_UNKNOWN;
    return s->worker->work(s->handle, &State::respond, s, size, data);
  }
};

Lv2Host::Lv2Host(const std::string& uri, double rate, int maxBlock)
    : state_(std::make_unique<State>()) {
  State& s = *state_;
  s.maxBlock = maxBlock;
  s.nominalBlock = maxBlock;
  s.rate = static_cast<float>(rate);
  const LV2_URID atomInt = s.id(LV2_ATOM__Int), atomFloat = s.id(LV2_ATOM__Float);
  s.options = {
      {LV2_OPTIONS_INSTANCE, 0, s.id(LV2_BUF_SIZE__minBlockLength), sizeof(std::int32_t),
       atomInt, &s.minBlock},
      {LV2_OPTIONS_INSTANCE, 0, s.id(LV2_BUF_SIZE__maxBlockLength), sizeof(std::int32_t),
       atomInt, &s.maxBlock},
      {LV2_OPTIONS_INSTANCE, 0, s.id(LV2_BUF_SIZE__nominalBlockLength), sizeof(std::int32_t),
       atomInt, &s.nominalBlock},
      {LV2_OPTIONS_INSTANCE, 0, s.id("http://lv2plug.in/ns/ext/parameters#sampleRate"),
       sizeof(float), atomFloat, &s.rate},
      {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr}};
  s.optionsFeature.data = s.options.data();

  world_ = lilv_world_new();
  lilv_world_load_all(world_);
  LilvNode* uriNode = lilv_new_uri(world_, uri.c_str());
  const LilvPlugin* plugin =
      lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world_), uriNode);
  lilv_node_free(uriNode);
  if (plugin == nullptr) {
    lilv_world_free(world_);
    throw std::runtime_error("LV2 plug-in not installed: " + uri);
  }
  instance_ = lilv_plugin_instantiate(plugin, rate, s.features);
  if (instance_ == nullptr) {
    lilv_world_free(world_);
    throw std::runtime_error("LV2 plug-in did not instantiate: " + uri);
  }
  s.handle = lilv_instance_get_handle(instance_);
  s.worker = static_cast<const LV2_Worker_Interface*>(
      lilv_instance_get_extension_data(instance_, LV2_WORKER__interface));

  LilvNode* audio = lilv_new_uri(world_, LV2_CORE__AudioPort);
  LilvNode* control = lilv_new_uri(world_, LV2_CORE__ControlPort);
  LilvNode* atom = lilv_new_uri(world_, LV2_ATOM__AtomPort);
  LilvNode* input = lilv_new_uri(world_, LV2_CORE__InputPort);
  const unsigned ports = lilv_plugin_get_num_ports(plugin);
  std::vector<float> mins(ports), maxs(ports), defaults(ports);
  lilv_plugin_get_port_ranges_float(plugin, mins.data(), maxs.data(), defaults.data());
  controls_.assign(ports, 0.0f);
  atoms_.assign(ports, {});
  for (unsigned p = 0; p < ports; ++p) {
    const LilvPort* port = lilv_plugin_get_port_by_index(plugin, p);
    const bool in = lilv_port_is_a(plugin, port, input);
    if (lilv_port_is_a(plugin, port, audio)) {
      (in ? audioIn_ : audioOut_).push_back(p);
    } else if (lilv_port_is_a(plugin, port, control)) {
      controls_[p] = std::isnan(defaults[p]) ? (std::isnan(mins[p]) ? 0.0f : mins[p]) : defaults[p];
      lilv_instance_connect_port(instance_, p, &controls_[p]);
    } else if (lilv_port_is_a(plugin, port, atom)) {
      atoms_[p].assign(kAtomCapacity, 0);
      (in ? atomIn_ : atomOut_).push_back(p);
      lilv_instance_connect_port(instance_, p, atoms_[p].data());
    } else {
      lilv_instance_connect_port(instance_, p, nullptr);
    }
  }
  lilv_node_free(audio);
  lilv_node_free(control);
  lilv_node_free(atom);
  lilv_node_free(input);
  lilv_instance_activate(instance_);
}

Lv2Host::~Lv2Host() {
  lilv_instance_deactivate(instance_);
  lilv_instance_free(instance_);
  lilv_world_free(world_);
}

void Lv2Host::run(const float* const* inputs, float* const* outputs, int n) {
  State& s = *state_;
  const LV2_URID sequence = s.id(LV2_ATOM__Sequence), chunk = s.id(LV2_ATOM__Chunk);
  for (unsigned p : atomIn_) {
    auto* seq = reinterpret_cast<LV2_Atom_Sequence*>(atoms_[p].data());
    seq->atom.size = sizeof(LV2_Atom_Sequence_Body);
    seq->atom.type = sequence;
    seq->body.unit = 0;
    seq->body.pad = 0;
  }
  for (unsigned p : atomOut_) {
    auto* a = reinterpret_cast<LV2_Atom*>(atoms_[p].data());
    a->size = kAtomCapacity - sizeof(LV2_Atom);
    a->type = chunk;
  }
  for (std::size_t i = 0; i < audioIn_.size(); ++i)
    lilv_instance_connect_port(instance_, audioIn_[i], const_cast<float*>(inputs[i]));
  for (std::size_t i = 0; i < audioOut_.size(); ++i)
    lilv_instance_connect_port(instance_, audioOut_[i], outputs[i]);
  lilv_instance_run(instance_, static_cast<uint32_t>(n));
  if (s.worker != nullptr && s.worker->end_run != nullptr) s.worker->end_run(s.handle);
}

}  // namespace crnbench
