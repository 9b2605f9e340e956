// libFuzzer's entry points. The program fuzz_<name> drives the reader of that name.

#include <algorithm>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <random>
#include <vector>

#include "readers.hpp"

// The library's own byte mutation, which the custom mutator below falls back on.
extern "C" std::size_t LLVMFuzzerMutate(std::uint8_t* data, std::size_t size, std::size_t max_size);

namespace {

using nlohmann::json;

// Set once by LLVMFuzzerInitialize, which libFuzzer runs before the other entry points; they use
// it without a check.
const fuzz::Reader* reader = nullptr;

// Returns a reference, so that a picked JSON pointer or word is not copied. The choices must not
// be empty, as the remainder by zero is undefined.
template <class Container>
auto& pick(Container& choices, std::minstd_rand& random) {
  return choices[random() % std::size(choices)];
}

// Gathers pointers into the tree itself, parents before their members. They hold only until the
// tree changes, which is why mutated_json makes a single change.
void collect_values(json& value, std::vector<json*>& values) {
  values.push_back(&value);
  if (!value.is_structured()) return;
  for (json& member : value) collect_values(member, values);
}

/// Changing bytes nearly always breaks the syntax, so that nothing behind the parser would be reached.
std::string mutated_json(std::string_view text, std::minstd_rand& random) {
  static const json extremes = json::parse(
      R"([0, 1, -1, 2, 3, 0.5, 1e-320, 1e-160, 3e9, 1e39, 1e160, -1.7e308, 1.7e308, null, true, "", [], {}])");
  json root = json::parse(text, nullptr, false);
  // An empty result tells the mutator to change bytes instead.
  if (root.is_discarded()) return {};
  std::vector<json*> values;
  collect_values(root, values);
  json& value = *pick(values, random);
  const auto choice = random() % 3;
  // A scalar or an empty container has nothing to erase and gets an extreme value below.
  if (choice == 0 && value.is_structured() && !value.empty()) {
    value.erase(std::next(value.begin(), static_cast<int>(random() % value.size())));
  } else {
    // The picked value is copied before the assignment, since it may lie inside the value that is
    // replaced, or contain it.
    value = choice == 1 ? json(*pick(values, random)) : pick(extremes, random);
  }
  return root.dump();
}

/// Replaces one word by another of the text or by an extreme number, which keeps all counts right.
std::string mutated_words(std::string_view text, std::minstd_rand& random) {
  static constexpr std::string_view extremes[] = {"0",      "1",     "-1",       "2147483647",
                                                  "1e-320", "1e160", "-1.7e308", "1.7e308"};
  constexpr std::string_view space = " \n";
  std::vector<std::string_view> words;
  // At the end of the text the search yields npos, which ends the loop; substr likewise clips the
  // last word to the text.
  for (auto start = text.find_first_not_of(space); start < text.size();) {
    words.push_back(text.substr(start, text.find_first_of(space, start) - start));
    start = text.find_first_not_of(space, start + words.back().size());
  }
  if (words.empty()) return {};
  const std::string_view word = pick(words, random);
  const std::string_view replacement = random() % 4 == 0 ? pick(extremes, random) : pick(words, random);
  // The word is a view into the text, so the difference of the pointers is its offset. The
  // replacement happens in a copy, which leaves both views intact.
  return std::string(text).replace(word.data() - text.data(), word.size(), replacement);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** argv) {
  const std::string_view program = (*argv)[0];
  // The name follows the last underscore: fuzz_medit selects medit. An unknown name throws.
  reader = &fuzz::find_reader(program.substr(program.rfind('_') + 1));
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  reader->feed({reinterpret_cast<const char*>(data), size});
  return 0;
}

extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size, std::size_t max_size,
                                               unsigned seed) {
  std::minstd_rand random(seed);
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const bool is_binary = reader->name == "png" || reader->name == "tiff";
  // Three in four mutations of a text format respect its structure; the others change bytes, so
  // that the parser's refusals are reached too.
  if (!is_binary && random() % 4 != 0) {
    const std::string mutated = reader->extension == ".json" ? mutated_json(text, random) : mutated_words(text, random);
    // The result is a string of its own, so it can overwrite the data that the text views. One
    // that is empty or exceeds max_size is dropped in favour of a byte mutation.
    if (!mutated.empty() && mutated.size() <= max_size) return std::ranges::copy(mutated, data).out - data;
  }
  return LLVMFuzzerMutate(data, size, max_size);
}
