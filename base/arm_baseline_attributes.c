/* Built with the ARM build's own processor flags and nothing else, so that its
 * build attributes describe the baseline the binaries start on; they replace
 * the merged attributes of each linked binary. */
int arm_baseline_attributes(double x);
int arm_baseline_attributes(double x) { return x > 0.5; }
