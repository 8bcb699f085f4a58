#pragma once
// The same numbers in [0, 1) from the same seed on every machine, for the plotting tests' noise
// (a depth of no pattern, a band of counts): a test that fails, fails again the same way.
namespace qm::test {

class SeededNoise {
public:
    explicit SeededNoise(unsigned seed)
        : seed_(seed)
    {
    }
    double operator()()
    {
        seed_ = seed_ * 1103515245u + 12345u;
        return double((seed_ >> 16) & 0x7fff) / 32768.0;
    }

private:
    unsigned seed_;
};

} // namespace qm::test
