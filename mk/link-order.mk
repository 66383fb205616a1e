# `make link-order`: writes tools/link-order/*.txt again from traced runs of the programs
# (tools/order-functions), then links the programs in the new order. Run it after a change
# that adds, renames or removes a function a start calls: make check then stops at a name
# of the lists that the linker no longer finds.
.PHONY: link-order
## link-order: write tools/link-order/ again from traced runs of both programs
link-order:
	tools/bootstrap order
	@# Warnings are not errors here: the old lists may name functions that are gone.
	cmake -S . -B build $(CMAKE_TYPE) -DKELDRA_WERROR=OFF >/dev/null
	cmake --build build -j $(JOBS) --target tarnwick brisola
	$(PYTHON) tools/order-functions build
	cmake --build build -j $(JOBS) --target tarnwick brisola
