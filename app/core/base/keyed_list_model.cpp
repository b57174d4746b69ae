#include "core/base/keyed_list_model.h"

namespace keyed_list_model {

std::vector<bool> longestIncreasingRun(const std::vector<int> &values) {
    // tails[k]: the index of the smallest last value of an increasing run of length k + 1 so far;
    // previous[i]: the index before i in the run that ends at i.
    std::vector<int> tails;
    std::vector<int> previous(values.size(), -1);
    for (int i = 0; i < int(values.size()); ++i) {
        const auto place = std::lower_bound(tails.begin(), tails.end(), values[size_t(i)],
                                            [&values](int tail, int value) { return values[size_t(tail)] < value; });
        if (place != tails.begin()) previous[size_t(i)] = *(place - 1);
        if (place == tails.end()) tails.push_back(i);
        else *place = i;
    }
    std::vector<bool> kept(values.size(), false);
    for (int i = tails.empty() ? -1 : tails.back(); i >= 0; i = previous[size_t(i)]) kept[size_t(i)] = true;
    return kept;
}

} // namespace keyed_list_model
