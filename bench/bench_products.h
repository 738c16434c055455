// The product database the product lookup benchmarks share: n products
// "Product 00000" on, their file names by turns a bare name, a relative path
// and a full path, every fifth with a start date.
#ifndef TARVELLE_BENCH_BENCH_PRODUCTS_H_
#define TARVELLE_BENCH_BENCH_PRODUCTS_H_

#include <cstdio>

#include <tarvelle/license_data.h>

namespace tarvelle::bench {

inline void AddNumberedProducts(CLicenseData& db, int n) {
  char buf[64];
  for (int i = 0; i < n; ++i) {
    std::snprintf(buf, sizeof buf, "Product %05d", i);
    CProduct* p = db.Products.Add(buf);
    p->Description = buf;
    const char* form = i % 3 == 0   ? "APP%05d.EXE"
                       : i % 3 == 1 ? "TOOLS\\APP%05d.EXE"
                                    : "C:\\APPS\\APP%05d.EXE";
    std::snprintf(buf, sizeof buf, form, i);
    p->FileName = buf;
    if (i % 5 == 0) p->DateFrom = 0x2F000000;
  }
}

}  // namespace tarvelle::bench

#endif  // TARVELLE_BENCH_BENCH_PRODUCTS_H_
