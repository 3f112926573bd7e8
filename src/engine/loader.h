// Engine-internal: the JSON loader's pieces that the scene's load and copy operations are built from.
#pragma once

#include "engine/codec.h"
#include "engine/prepared_template.h"

#include <nlohmann/json.hpp>

#include <memory>
#include <string>
#include <vector>

namespace eng {

class Object;
class Scene;

struct SceneLoader {
    // Objects one load or copy may make, default 50,000 (the level makes about 330 at start).
    static constexpr size_t kMaxObjectsPerLoad = 50000;

    // Creates the object tree without starting any lifecycle; references are resolved later, by the
    // context's deferred fixes. Throws LoadError. `fallback_name` names the object when its data has no name
    // (a template's copy takes the template's name).
    static Object* build_object(Scene& scene, const json& data, Object* parent, LoadContext& c,
                                std::vector<Object*>& created, int depth, const std::string* fallback_name = nullptr);
    static void compute_active(Object* o, bool parent_active);
    // A live object in the form of scene data, so that a copy is built the way a template is.
    static json serialize_object(const Object* o, const SaveContext& s);

    // Reads a template's data into the form its copies are built from. Throws LoadError (or a JSON error)
    // wherever building from the data would fail for a reason other than a reference; such a template is
    // copied from its data, which then gives the error its usual place.
    static std::unique_ptr<PreparedTemplate> prepare(const Template& t, LoadContext& c);
    // What build_object makes of the prepared template's data, references still left to the context.
    static Object* build_prepared(Scene& scene, const PreparedObject& p, Object* parent, LoadContext& c,
                                  std::vector<Object*>& created);

private:
    static void apply_object_keys(Object* o, const json& data, LoadContext& c, std::vector<Object*>& created,
                                  int depth);
    // An object's limits (depth, `made` so far), its name and the template it places (`base`), as its data
    // gives them: what building it and preparing it both check first.
    static std::string begin_object(const json& data, LoadContext& c, size_t made, int depth,
                                    const std::string* fallback_name, const Template*& base);
    // A new object under `parent` (the roots when none), counted in `created`; the context's place is it
    // until the caller pops it.
    static Object* add_object(Scene& scene, const std::string& name, Object* parent, LoadContext& c,
                              std::vector<Object*>& created);
    static void prepare_object(PreparedObject& out, const json& data, LoadContext& c, size_t& count, int depth,
                               const std::string* fallback_name);
    static void prepare_keys(PreparedKeys& out, const json& data, LoadContext& c, size_t& count, int depth);
    static void apply_prepared_keys(Object* o, const PreparedKeys& k, LoadContext& c, std::vector<Object*>& created);
};

// A scene file with its includes merged in, each entry remembering the file it came from.
struct MergedScene {
    json templates = json::array(); // [{"name":..., "data":..., "file":...}]
    json objects = json::array();   // [{"data":..., "file":...}]
    json assets = json::object();
    json settings = json::object();
};

// Null, with *error set, when the file cannot be opened or is not JSON.
json read_json_file(const std::string& path, std::string* error);
// Throws LoadError; stack holds the files being included, to find cycles.
void merge_scene_doc(const json& doc, const std::string& file, MergedScene& m, int depth,
                     std::vector<std::string>& stack);

} // namespace eng
