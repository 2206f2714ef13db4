// Runs of file work waiting for a worker, each run in one folder, handed
// out so that the workers spread over several folders.
//
// The system makes and deletes the entries of one folder one at a time
// (the change holds the folder): eight workers in one folder mostly wait
// for each other, while eight workers in eight folders work at once. A
// worker so takes the oldest run of the folder the fewest other workers are
// in; a folder alone is still worked by all of them. The copy of a tree and
// its deletion both hand out their runs here.
#pragma once

#include <cstddef>
#include <list>
#include <mutex>
#include <unordered_map>
#include <utility>

// `Folder` stands for a run's folder, compared by value (a pointer to what
// holds the folder open).
template <typename Folder, typename Run>
class FolderSpread {
 public:
  // Keeps `run`, in `folder`, until a worker takes it.
  void Add(Folder folder, Run run) {
    const std::lock_guard<std::mutex> lock(mutex_);
    pending_.emplace_back(folder, std::move(run));
  }

  // The run to work on next and its folder (one run was added for each
  // call), the folder counted busy until Done with it.
  [[nodiscard]] std::pair<Folder, Run> Take() {
    const std::lock_guard<std::mutex> lock(mutex_);
    auto chosen = pending_.begin();
    std::size_t fewest = static_cast<std::size_t>(-1);
    for (auto it = pending_.begin(); it != pending_.end() && fewest != 0; ++it) {
      const auto busy = busy_.find(it->first);
      const std::size_t workers = busy == busy_.end() ? 0 : busy->second;
      if (workers < fewest) {
        fewest = workers;
        chosen = it;
      }
    }
    std::pair<Folder, Run> run = std::move(*chosen);
    pending_.erase(chosen);
    ++busy_[run.first];
    return run;
  }

  // A worker is done in `folder`.
  void Done(Folder folder) {
    const std::lock_guard<std::mutex> lock(mutex_);
    const auto busy = busy_.find(folder);
    if (busy != busy_.end() && --busy->second == 0) busy_.erase(busy);
  }

  // A run taken, its folder done with when this goes (also when the work
  // on it throws).
  class Taken {
   public:
    explicit Taken(FolderSpread* spread) : spread_(*spread), run_(spread->Take()) {}
    ~Taken() { spread_.Done(run_.first); }
    Taken(const Taken&) = delete;
    Taken& operator=(const Taken&) = delete;
    Run& run() { return run_.second; }

   private:
    FolderSpread& spread_;
    std::pair<Folder, Run> run_;
  };

 private:
  std::mutex mutex_;  // guards what follows
  std::list<std::pair<Folder, Run>> pending_;
  std::unordered_map<Folder, std::size_t> busy_;  // workers in each folder
};
