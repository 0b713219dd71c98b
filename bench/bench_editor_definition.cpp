// Setting definitions: loading, checking and merging a large definition
// against a bare libxml2 parse and walk of the same document, and the cost of
// one parent change with 1,000 dependents.
#include <benchmark/benchmark.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <string>

#include "bench_editor_definition.h"
#include "editor/setting_editor_model.h"
#include "platform/xml_document.h"

namespace {

// The least any reader must do: parse with the same options and read the
// text of every element once.
std::size_t WalkText(const xmlNode* node) {
  std::size_t bytes = 0;
  for (const xmlNode* c = node; c; c = c->next) {
    if (c->type == XML_TEXT_NODE && c->content) bytes += xmlStrlen(c->content);
    if (c->type == XML_ELEMENT_NODE) {
      for (const xmlAttr* a = c->properties; a; a = a->next)
        if (a->children && a->children->content) bytes += xmlStrlen(a->children->content);
      bytes += WalkText(c->children);
    }
  }
  return bytes;
}

void BM_Bare_ParseWalk(benchmark::State& state) {
  const auto f = vx::bench::MakeEditorFixture(static_cast<int>(state.range(0)));
  vx::XmlDocument warmup;  // the same library set-up as the editor's side
  for (auto _ : state) {
    xmlDocPtr doc = xmlReadMemory(f.xml.data(), static_cast<int>(f.xml.size()), nullptr, nullptr,
                                  XML_PARSE_NOBLANKS | XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING |
                                      XML_PARSE_NOCDATA | XML_PARSE_COMPACT);
    benchmark::DoNotOptimize(WalkText(xmlDocGetRootElement(doc)));
    xmlFreeDoc(doc);
  }
}

void BM_Vextor_LoadValidateMerge(benchmark::State& state) {
  const auto f = vx::bench::MakeEditorFixture(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    vx::XmlDocument doc;
    doc.LoadBytes(f.xml);
    vx::SettingDefinition def;
    if (!def.Load(doc, true, nullptr) || !def.Validate(nullptr)) state.SkipWithError("definition refused");
    vx::SettingEditorModel model(vx::ParamsForUse(vx::SettingFileUse::TerminalSystem), std::move(def), nullptr);
    model.Merge(vx::ParseSettingFile(f.file));
    benchmark::DoNotOptimize(model.ItemCount());
  }
}

// One change of the parent of 1,000 dependents, switching them all.
void BM_Vextor_ParentChange(benchmark::State& state) {
  const auto f = vx::bench::MakeEditorFixture(static_cast<int>(state.range(0)));
  vx::XmlDocument doc;
  doc.LoadBytes(f.xml);
  vx::SettingDefinition def;
  def.Load(doc, true, nullptr);
  def.Validate(nullptr);
  vx::SettingEditorModel model(vx::ParamsForUse(vx::SettingFileUse::TerminalSystem), std::move(def), nullptr);
  model.Merge(vx::ParseSettingFile(f.file));
  model.Build(nullptr);
  int option = 0;
  for (auto _ : state) {
    option = 1 - option;
    benchmark::DoNotOptimize(model.OnOptionChosen(1, option));
  }
}

// Alternating order inside one run: bare, editor, bare, editor.
BENCHMARK(BM_Bare_ParseWalk)->Arg(2500)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Vextor_LoadValidateMerge)->Arg(2500)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Vextor_ParentChange)->Arg(2500)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
