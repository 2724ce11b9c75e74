// The source of the target that owns the product's precompiled header
// (mendwell_product_headers in MendwellTargets.cmake); it defines nothing.
