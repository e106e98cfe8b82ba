// A document's runtime graph on a master of its own, for tests that drive panel documents through the
// engine: build, attach probes to runtime plugs, start, run.
#pragma once
#include <algorithm>
#include <vector>

#include "document/doc_objects.h"
#include "document/graph_builder.h"
#include "engine/audio_master.h"
#include "engine/ug_container.h"
#include "support/engine_fixture.h"

namespace pxtest {

// Keeps the refresh requests the engine makes, in order, for the test to look at or serve.
class RefreshHost : public TestHost {
 public:
  void RequestRefresh(px::Refreshable* obj) override { requests.push_back(obj); }
  std::vector<px::Refreshable*> requests;
};

template <class Host = RefreshHost>
struct DocumentGraph {
  explicit DocumentGraph(px::CContainer* root, int block = 96) : master(&host, 44100, block), block_(block) {
    top = px::BuildRuntime(root, &master);
  }
  ~DocumentGraph() {
    if (top->flags & px::UGF_OPEN) top->Close();
    delete top;
  }
  DocumentGraph(const DocumentGraph&) = delete;
  DocumentGraph& operator=(const DocumentGraph&) = delete;

  // A probe of class P reading `out`; it runs before every module of the graph.
  template <class P>
  P* probe(px::UPlug* out) {
    auto* p = new P();
    p->AttachMaster(&master);
    p->CreatePlugsFromDescriptors();
    top->AppendModule(p);
    p->SetupPlugBuffers();
    p->sortOrder = -5;
    px::ConnectPlugs(out, p->GetPlug(0));
    return p;
  }
  void start() {
    master.Reset(top);
    master.running = true;
  }
  // Runs n samples in host blocks of the graph's block size.
  void run(int n) {
    for (; n > 0; n -= block_) master.RunHostBlock(std::min(n, block_));
  }

  Host host;
  px::PxAudioMaster master;
  px::ug_container* top = nullptr;

 private:
  int block_;
};

}  // namespace pxtest
