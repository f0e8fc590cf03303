// Diagonalisation of a real symmetric matrix that is block-diagonal in
// disguise: the sets of basis functions coupled above a threshold are found
// and diagonalised separately, and the results are put together as if the
// whole matrix had been diagonalised.
#pragma once

#include "utils/BigSet.h"
#include "utils/MatrixVec.h"

namespace EigBlock {

// EV := the N eigenvalues of M ascending (EV is resized to N); with Vectors M
// := the eigenvectors as columns in the same order, in the input basis. Only
// the lower triangle is read. Tol >= 0 is relative to the largest element,
// Tol < 0 an absolute threshold; with Show the blocks and their results are
// listed in the calling thread's log.
void Eigen(TColumnVector& EV, TMatrix& M, bool Vectors, double Tol, bool Show,
           TShowName RowName = {}, int Width = 12);

// The connected blocks of sets 1..N (Sets[0] unused) that started as {i}
// and absorbed the sets of the functions i couples to below it. Seeds,
// descending, get the highest member of each block, whose set ends up
// holding the whole block; every other set of the block is cleared.
int32_t CountBlocks(std::vector<TBigSet>& Sets, int32_t N, std::vector<int32_t>& Seeds);

} // namespace EigBlock

// The state of one EigBlock::Eigen call.
class TEigenHelper {
public:
  TEigenHelper(const TMatrix& M, double Tol, TShowName RowName, int Width);

  void MakeConnections();
  int32_t CountBlocks();
  void FactorMatrix();
  void EigBlocks(bool Vectors, bool Show, TColumnVector& EV, TMatrix& M);
  std::string ShowLabel(int32_t Index) const;
  std::string ShowEv(int32_t Index) const;

  double Threshold = 0;
  const TMatrix& Matrix;
  int32_t N = 0;
  int32_t NBlocks = 0;
  int32_t Start = 0;
  std::vector<TBigSet> Sets; // indices 1 .. N
  std::vector<std::unique_ptr<TMatrix>> Blocks;
  std::vector<int32_t> Members;
  TColumnVector Values;
  TShowName RowName;
  int Width;

private:
  std::vector<int32_t> m_representatives; // descending
};
